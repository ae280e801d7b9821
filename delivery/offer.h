// Inside delivery/: the delivered content offered with delayed rendering by Morvane's own
// window, so that the moment the target program reads it is known instead of guessed.
#pragma once

#include <windows.h>

#include <chrono>
#include <vector>

#include "delivery/delivery.h"

namespace mv::internal {

// A program, not the target, that asked for a delivery's content.
struct OtherReader {
  DWORD process = 0;
  int served_round = -1;  // the round in which it was given the content; -1: never
  int asked_round = -1;   // the latest round in which it asked
};

// One delivery's content while it is on the clipboard. Nested deliveries stack; the latest
// one's content is the one on the clipboard.
struct Offer {
  std::vector<ClipboardEntry> content;
  DWORD target_process = 0;     // of the window the keys go to; 0 when there is none
  bool keys_sent = false;       // Ctrl+V has gone out: a read from now on can be the paste
  bool rendered = false;        // the target has read the content
  std::chrono::steady_clock::time_point last_render;  // of the target's latest read
  bool taken_by_us = false;     // another delivery of Morvane replaced the content
  bool taken_by_other = false;  // another program emptied the clipboard
  // Other programs that asked for the content before the target did (delivery/readers.h).
  // A round lasts from one offer of the content to the next: another program's read makes the
  // content real, so the target's own read would raise no request, and the content is offered
  // again once the clipboard is free.
  std::vector<OtherReader> readers;
  int round = 0;
  bool offer_again = false;  // a read made the content real this round
  // The latest change of the clipboard by this delivery, or sign of another program reading.
  std::chrono::steady_clock::time_point last_activity;
};

// How often one delivery's content is offered in all, so that programs answering each offer
// with a read of their own cannot keep it going.
constexpr int kMaxOfferRounds = 5;

// Reads of the clipboard by Morvane itself (a snapshot) are never the target's paste.
class OwnReadScope {
 public:
  OwnReadScope();
  ~OwnReadScope();
  OwnReadScope(const OwnReadScope&) = delete;
  OwnReadScope& operator=(const OwnReadScope&) = delete;
};

// Takes what is on the clipboard now and offers it again, format by format, with delayed
// rendering (the history markers keep real data). While the returned scope lives, render
// requests are answered from offer. False: the content could not be offered that way and
// the caller times the paste instead; the content is then still on the clipboard.
class OfferScope {
 public:
  explicit OfferScope(Offer* offer);
  ~OfferScope();
  OfferScope(const OfferScope&) = delete;
  OfferScope& operator=(const OfferScope&) = delete;
  bool offered() const { return offered_; }

 private:
  Offer* offer_;
  bool offered_ = false;
};

// A delivery between its paste and its restore; if the program ends meanwhile, the exit
// routine puts the outermost delivery's snapshot (the user's own content) back.
class ActiveDelivery {
 public:
  explicit ActiveDelivery(const ClipboardSnapshot* snapshot);
  ~ActiveDelivery();
  ActiveDelivery(const ActiveDelivery&) = delete;
  ActiveDelivery& operator=(const ActiveDelivery&) = delete;
};
void RestoreOnExit();

// The restore at the end of a delivery met a clipboard that another program holds open: the
// snapshot is kept and put back by Morvane's own window as soon as the clipboard can be
// opened, unless another program has put content of its own there by then (that is newer).
// Not while a delivery runs (its paste must read its own content); given up after a minute.
void RestoreLater(const ClipboardSnapshot& snapshot);
// The restore at the end of a delivery succeeded.
void RestoreDone();

// Dispatches messages before Ctrl+V while another program holds the clipboard open, the
// content is still to be offered again after another program's read, or (while programs that
// read every change are about) the clipboard has not been left alone for quiet_ms; at most ms.
// A target that reads at once and does not try a busy clipboard again would paste nothing.
void WaitBeforeKeys(Offer* offer, double ms, double quiet_ms);

// Dispatches messages for at least min_ms and then until the offer has been read and no
// further read has come for settle_ms (a program often opens the clipboard more than once for
// one paste), until it is taken away, or until max_ms have passed; offers the content again
// whenever another program's read made it real.
void WaitForRender(Offer* offer, double min_ms, double max_ms, double settle_ms);

// Dispatches messages until the clipboard can be opened (at most ms): a reader that holds it
// open may be waiting for Morvane to render a format.
void WaitForClipboard(HWND window, double ms);

// The clipboard now belongs to another process (or to no window: Morvane never fills it so).
bool ClipboardOwnedByAnotherProgram();

void DbgLog(const std::string& what);
// Morvane's own clipboard owner window (message-only), made on first use.
HWND OfferWindow();

}  // namespace mv::internal
