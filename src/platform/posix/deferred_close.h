// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/unique_fd.h"

namespace tavrel::platform::posix {

// Closes `fd` on a thread of its own, soon. Closing the last reference to a file whose name is
// gone frees its blocks, and on a volume mounted with online discard that waits for the device
// (milliseconds a file on a busy disk); an overwrite holds the file it replaces and hands it
// here, so the rename does not wait. At most a few descriptors wait at once: beyond that the
// caller closes its own. Everything handed over is closed before the program ends.
void closeLater(UniqueFd fd);

// Whether the folder open as `folder` lies on a local disk's file system (ext4, XFS, Btrfs,
// F2FS), where holding a replaced file open a moment longer is invisible. Elsewhere it is
// not: NFS keeps an open file whose name went under a visible ".nfs" name until it is closed.
bool onLocalDisk(int folder);

} // namespace tavrel::platform::posix
