// 窗口_列表: the numbered phrase list that pops up beside the bar. A click on a row delivers
// that phrase into the window the user is typing in; the popup never takes activation, so
// that window keeps the keyboard focus throughout.
#pragma once

#include <string>

#include "runtime/form/form.h"
#include "runtime/form/handles.h"
#include "ui/context.h"

namespace mv {

class ListWindow : public Form {
 public:
  explicit ListWindow(UiContext* ctx) : ctx_(ctx) {}

  // Rebuilds the rows from the phrase database and sets PhraseCount.
  void RefreshPhraseList();
  // Sizes the window and the list and places the window beside the bar.
  void LayoutPhraseList();
  // Shows the striped tile for the current FontSize behind the rows.
  void ApplyListBackground();

  // The selected row from 0, or -1. Setting -1 (or less) clears the selection.
  int CurrentRow() const;
  void SetCurrentRow(int row);
  HWND List() const { return list_; }
  // The height every row is drawn with, in pixels.
  int RowHeight() const { return row_height_; }

  static constexpr int kListTag = 1;  // 超级列表框
  // Items of the context menu 功能.
  static constexpr UINT kMenuUp = 101;      // 向上
  static constexpr UINT kMenuDown = 102;    // 向下
  static constexpr UINT kMenuModify = 103;  // 修改
  static constexpr UINT kMenuDelete = 104;  // 删除

  // The row commands, acting on the current row; public so that tests can drive them
  // without a menu.
  void RunRowCommand(UINT item);
  // Delivers the current row's phrase (the list's click).
  void SendCurrentPhrase();

 protected:
  Params CreationParams() override;
  void Build() override;
  void OnCreated() override;
  void OnDpiChanged() override;
  bool OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override;

 private:
  // The list control's own messages, ahead of the list view (runtime/form/subclass.h).
  bool HandleListMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result);
  void HoverSelect(int x, int y);
  void ShowContextMenu();
  // The DPI of the bar's monitor, where the list opens.
  int ListDpi() const;
  void SetListFont(int points, int dpi);
  void ApplyRowHeight(int height);
  void DrawRow(const DRAWITEMSTRUCT& item);
  void PaintTile(HDC dc, const RECT& area);

  UiContext* ctx_;
  HWND list_ = nullptr;
  UniqueGdiObj font_;
  int font_points_ = 0;
  int font_dpi_ = kDesignDpi;
  int row_height_ = 0;   // rows are drawn exactly this high
  int measured_height_ = 0;  // the row height the list view last asked for and got
  int tile_height_ = 0;  // row height of the applied tile; 0 while none is applied
  bool left_down_ = false;   // a click needs both halves on the list
  bool right_down_ = false;
};

}  // namespace mv
