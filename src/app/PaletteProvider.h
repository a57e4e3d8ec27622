#pragma once

// The command palette as the window's palette command uses it. The palette installs itself here
// when it exists; while none is installed the palette command stays disabled. Main thread only.

#include <QString>

class BrowserWindowController;

class PaletteProvider
{
public:
    virtual ~PaletteProvider() = default;

    // Whether the palette's panel exists and is on screen (over whichever window).
    virtual bool isPanelVisible() const = 0;
    // Closes any open palette and shows one over the window with `query` typed in.
    virtual void open(BrowserWindowController *controller, const QString &query) = 0;
    // Hides the palette and gives the key focus back to its browser window.
    virtual void close() = 0;

    // The installed palette, or none. Not owned.
    static PaletteProvider *shared();
    static void setShared(PaletteProvider *provider);
};
