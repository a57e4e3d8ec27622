#pragma once

// Opening an address the user gave (a server to connect to, a release to download, a link) with
// the desktop's opener, and saying so in an alert over `window` when it cannot be opened: the
// opener's own report goes to a log nobody reads. Main thread.

class QUrl;
class QWidget;

namespace AddressOpener
{
void open(const QUrl &address, QWidget *window);
} // namespace AddressOpener
