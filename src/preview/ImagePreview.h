#pragma once

// An image scaled proportionally down to fit (never up); animated images play. The file is read
// on the background pool. Main thread only.

#include <QByteArray>
#include <QLabel>
#include <QPointer>

#include <functional>

class QBuffer;
class QMovie;

class ImagePreview : public QLabel
{
    Q_OBJECT

public:
    // The longest file read as a picture.
    static constexpr qint64 byteLimit = 256 * 1024 * 1024;

    explicit ImagePreview(QWidget *parent = nullptr);

    // Reads and shows the image; `done` tells whether it could be loaded.
    void load(const QString &path, std::function<void(bool ok)> done);
    void clear();
    bool hasImage() const { return !m_image.isNull() || m_movie; }
    QSize imageSize() const { return m_image.size(); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showScaled();

    QImage m_image;
    QMovie *m_movie = nullptr;
    QBuffer *m_movieData = nullptr;
    quint64 m_generation = 0;
};
