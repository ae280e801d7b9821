// Inside delivery/: telling the target's read of the offered content from other programs'.
//
// Clipboard bridges of remote desktops and virtual machines, cloud-clipboard tools and some
// clipboard managers read every clipboard change at once, the markers that ask them not to
// notwithstanding. They come before the target, whose Ctrl+V read then finds the content
// already real and raises no request, so without telling them apart no Enter would ever follow.
// A read is the target's when the window that opened the clipboard belongs to the program the
// keys went to. Another program's first read of a delivery is served and the content offered
// again; when it comes back for the same content (it answers every change, our new offer
// included), it gets nothing until the target has read. A program that read an earlier delivery
// that way is known to read every change: while one is about, Ctrl+V waits until the clipboard
// has been left alone for a moment, so that a target that reads at once finds it free.
#pragma once

#include <windows.h>

#include "delivery/offer.h"

namespace mv::internal {

enum class Read {
  kServe,   // served, nothing more: Morvane's own snapshot, or after the target has read
  kPaste,   // the target's read of its Ctrl+V
  kOther,   // another program's first read before the target's: served, then offered again
  kRefuse,  // another program that has had the content: nothing until the target has read
};

// Who asks now. reader is the process of the window that opened the clipboard (0: opened
// without a window, which cannot be told from the target's and counts as the paste once the
// keys went out). own: Morvane's own snapshot.
Read KindOfRead(const Offer& offer, DWORD reader, bool own);

// Notes that reader asked in the offer's round (and was served, for kOther); names a program
// the first time it reads before a target while Morvane runs.
void NoteRead(Offer* offer, DWORD reader, Read kind);

// A program seen holding the clipboard while another program's read had made the content
// real has read it too (it raised no request): it is served for this round.
void NoteHolder(Offer* offer, DWORD holder);

// A program that read an earlier delivery before its target (one that reads every change) is
// still running and reading.
bool ProgramsReadEveryChange();

// At the end of a delivery: the programs it served are known from now on; known ones that did
// not ask this time (ended, or no longer reading) are forgotten.
void LearnReaders(const Offer& offer);

}  // namespace mv::internal
