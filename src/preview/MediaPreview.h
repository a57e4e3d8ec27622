#pragma once

// Audio and video: the picture (for video), a play/pause button, a position slider and the time
// played of the whole ("0:42 / 3:05", once the medium has told its length). A new file
// gets a new player that does not start by itself; the same file keeps its player, so a reload
// never interrupts what is playing. A video shows its first frame as soon as it is loaded; a
// medium without pictures shows the file's icon and name above the controls. The player reads
// the regular file the caller opened, never the name, which may have come to name a FIFO or a
// device since. Main thread only.

#include "platform/RegularFile.h"

#include <QUrl>
#include <QWidget>

class QAudioOutput;
class QLabel;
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

    // Shows `file`, read through `opened` (RegularFile::open of it); when that is not open (not a
    // regular file, unreadable) there is no player. An empty URL silences and removes the player.
    void setFile(const QUrl &file, const RegularFile &opened = {});
    QUrl file() const { return m_file; }
    QMediaPlayer *player() const { return m_player; }
    QToolButton *playButton() const { return m_playButton; }
    QVideoWidget *videoWidget() const { return m_video; }
    // The icon and name shown in place of a picture (audio).
    QWidget *face() const { return m_face; }
    QString faceName() const;
    QPixmap faceIcon() const;
    // The time shown beside the slider; empty until the length is known.
    QString timeShown() const;
    // "m:ss", or "h:mm:ss" from an hour on, of a time in milliseconds.
    static QString timeText(qint64 milliseconds);

private:
    void updateControls();
    void updateTime();
    void showPicture(bool picture);
    void mediaLoaded();

    QVideoWidget *m_video;
    QWidget *m_face;
    QLabel *m_faceIcon;
    QLabel *m_faceName;
    QToolButton *m_playButton;
    QSlider *m_position;
    QLabel *m_time;
    QUrl m_file;
    RegularFile m_opened; // what the player reads, kept open while it plays
    QMediaPlayer *m_player = nullptr;
    QAudioOutput *m_audio = nullptr;
};
