// Inside delivery/: putting saved entries back on an open clipboard, and telling the
// clipboard changes Morvane makes itself from those of other programs.
#pragma once

#include <windows.h>

#include "delivery/delivery.h"

namespace mv::internal {

// SetClipboardData for one saved entry (registered formats under their name's identifier
// now); the clipboard must be open or a render request must be in progress. False when the
// entry could not be put back.
bool PutEntry(const ClipboardEntry& entry);
// The identifier an entry goes back under.
UINT FormatOfEntry(const ClipboardEntry& entry);
// The registered formats that keep content out of clipboard histories, with real data.
void PutHistoryMarkers();
bool IsHistoryMarker(const ClipboardEntry& entry);

// EmptyClipboard on behalf of a delivery: the offer being replaced is told it was taken over
// by Morvane, not by another program.
BOOL EmptyClipboardOurselves();

}  // namespace mv::internal
