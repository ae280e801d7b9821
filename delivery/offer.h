// Inside delivery/: the delivered content offered with delayed rendering by Morvane's own
// window, so that the moment the target program reads it is known instead of guessed.
#pragma once

#include <windows.h>

#include <chrono>
#include <vector>

#include "delivery/delivery.h"

namespace mv::internal {

// One delivery's content while it is on the clipboard. Nested deliveries stack; the latest
// one's content is the one on the clipboard.
struct Offer {
  std::vector<ClipboardEntry> content;
  bool keys_sent = false;       // Ctrl+V has gone out: a read from now on can be the paste
  bool rendered = false;        // the target has read the content
  std::chrono::steady_clock::time_point last_render;  // of the target's latest read
  bool taken_by_us = false;     // another delivery of Morvane replaced the content
  bool taken_by_other = false;  // another program emptied the clipboard
};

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

// Dispatches messages until the offer has been read and no further read has come for
// settle_ms (a program often opens the clipboard more than once for one paste), until it is
// taken away, or until ms have passed.
void WaitForRender(const Offer& offer, double ms, double settle_ms);

// Dispatches messages until the clipboard can be opened (at most ms): a reader that holds it
// open may be waiting for Morvane to render a format.
void WaitForClipboard(HWND window, double ms);

// The clipboard now belongs to another process (or to no window: Morvane never fills it so).
bool ClipboardOwnedByAnotherProgram();

// Morvane's own clipboard owner window (message-only), made on first use.
HWND OfferWindow();

}  // namespace mv::internal
