#pragma once

// Holds back what a media player reads from its file while the call that gives it the file is
// still running. Qt's GStreamer player starts its pipeline and then, in the same call, seeks it
// to the start: a seek that flushes from the outputs up, holding each output's state lock. Its
// streaming thread meanwhile finds the file's streams and connects an output for each, which
// takes that same lock while it holds the stream's own, the one the seek waits for. When the two
// meet, neither goes on and the window freezes for good (seen with a WAV file on a loaded machine).
//
// While a gate is open on a thread, every URI source a decoder sets up on that thread (what the
// player reads the file through) passes no data; the gate's end lets it go. The pipeline has no
// stream, and no output, until the call has returned, so the seek it makes meets nothing.
//
//     {
//         const MediaSourceGate gate;
//         player->setSource(url);
//     }
//
// Nothing is held when GStreamer has not been started (the player starts it as it is made).

#include <QtGlobal>

class MediaSourceGate
{
    Q_DISABLE_COPY_MOVE(MediaSourceGate)

public:
    MediaSourceGate();
    ~MediaSourceGate();

    // How many of the gate's sources have data waiting at it now.
    int waitingSources() const;

    struct Held; // the sources a gate holds (opaque)

private:
    Held *m_held;
    Held *m_outer; // the gate open on the thread before this one, if any
};
