#pragma once

namespace vh::platform {

// Chooses the event loop every thread of the process will run. Call it first
// in main(), before the application object exists; a choice the environment
// already made is kept.
//
// On Linux the launcher runs Qt's own event loop rather than GLib's. Qt's
// HTTP thread posts one event to the main thread for every few kilobytes of
// TLS data it decrypts, and GLib's loop writes its wake-up descriptor for
// every single post, which made that thread the limit of a pack download.
// Qt's own loop wakes a sleeping thread once for any number of posts. GTK's
// file dialogs need GLib's loop, so the application then draws its dialogs
// itself.
void prepareEventLoop();

} // namespace vh::platform
