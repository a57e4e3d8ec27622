#pragma once

// Audio and video: the picture (for video), a play/pause button and a position slider. A new file
// gets a new player that does not start by itself; the same file keeps its player, so a reload
// never interrupts what is playing. Main thread only.

#include <QUrl>
#include <QWidget>

class QAudioOutput;
class QMediaPlayer;
class QSlider;
class QToolButton;
class QVideoWidget;

class MediaPreview : public QWidget
{
    Q_OBJECT

public:
    explicit MediaPreview(QWidget *parent = nullptr);
    ~MediaPreview() override;

    // An empty URL pauses and removes the player.
    void setFile(const QUrl &file);
    QMediaPlayer *player() const { return m_player; }
    QToolButton *playButton() const { return m_playButton; }

private:
    void updateControls();

    QVideoWidget *m_video;
    QToolButton *m_playButton;
    QSlider *m_position;
    QMediaPlayer *m_player = nullptr;
    QAudioOutput *m_audio = nullptr;
};
