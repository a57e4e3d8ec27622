/*
 * Reads a picture on a worker thread and shows it in a label, shrunk to fit. A load hands the
 * decoded image back to the widget, which keeps it at full size and scales a fresh copy for each
 * resize or animation frame. A generation counter, advanced by every load and clear, lets a result
 * that arrives late be recognised and dropped.
 */
#include "ImagePreview.h"

#include "platform/RegularFile.h"
#include "platform/ThreadPools.h"

#include <QBuffer>
#include <QImageReader>
#include <QMovie>

namespace
{

struct Loaded
{
    QImage image;
    QByteArray bytes; // kept for an animation
    bool animated = false;
};

// Reads the whole file, which must be a regular one: a link to a device or a FIFO named like a
// picture is no picture. Qt decodes no image of more than 256 MB, and a file is hardly ever longer
// than the image it holds, so a longer file is not read at all.
Loaded readImage(const QString &path)
{
    Loaded loaded;
    const RegularFile file = RegularFile::open(path);
    if (!file.isOpen() || file.size() > ImagePreview::byteLimit)
        return loaded;
    const std::optional<RegularFile::Contents> contents = file.read(ImagePreview::byteLimit);
    // A read that was cut short counts as a failure, so no partial picture is decoded.
    if (!contents || contents->cut)
        return loaded;
    const QByteArray &bytes = contents->bytes;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // Qt gives a count of 0 when it cannot tell the number of frames, so that case is played as an
    // animation too.
    loaded.animated = reader.supportsAnimation() && reader.imageCount() != 1;
    loaded.image = reader.read();
    if (loaded.animated && !loaded.image.isNull())
        loaded.bytes = bytes;
    return loaded;
}

} // namespace

ImagePreview::ImagePreview(QWidget *parent)
    : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    // With the ignored size policy, this lets a layout make the label smaller than the pixmap it
    // holds.
    setMinimumSize(1, 1);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

void ImagePreview::load(const QString &path, std::function<void(bool ok)> done)
{
    const quint64 generation = ++m_generation;
    QFuture<Loaded> reading = ThreadPools::run(ThreadPools::userInitiated(), [path] {
        return readImage(path);
    });
    QPointer<ImagePreview> self(this);
    auto show = [self, generation, done = std::move(done)](const Loaded &loaded) {
        // A superseded load ends here without calling done, so callers must not count on an answer
        // to each load.
        if (!self || self->m_generation != generation)
            return;
        if (loaded.image.isNull()) {
            self->clear();
            done(false);
            return;
        }
        self->clear();
        // clear() has just advanced the counter; this sets it back to the load now being shown.
        self->m_generation = generation;
        self->m_image = loaded.image;
        if (loaded.animated) {
            self->m_movieData = new QBuffer(self);
            self->m_movieData->setData(loaded.bytes);
            self->m_movieData->open(QIODevice::ReadOnly);
            self->m_movie = new QMovie(self->m_movieData, QByteArray(), self);
            connect(self->m_movie, &QMovie::frameChanged, self, [s = self.data()] { s->showScaled(); });
            self->m_movie->start();
        }
        self->showScaled();
        done(true);
    };
    ThreadPools::whenDone(reading, this, std::move(show));
}

void ImagePreview::clear()
{
    ++m_generation;
    // The movie goes before the buffer because it reads its frames from it.
    if (m_movie) {
        m_movie->stop();
        m_movie->deleteLater();
        m_movie = nullptr;
    }
    if (m_movieData) {
        m_movieData->deleteLater();
        m_movieData = nullptr;
    }
    m_image = QImage();
    QLabel::clear();
}

void ImagePreview::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    showScaled();
}

void ImagePreview::showScaled()
{
    const QImage frame = m_movie ? m_movie->currentImage() : m_image;
    if (frame.isNull())
        return;
    // Scaling is done in device pixels: at ratio 2 a 400x300 label offers 800x600, so a 1600x900
    // picture becomes 800x450 and covers 400x225 of the label. Smaller pictures are not enlarged.
    const qreal ratio = devicePixelRatioF();
    const QSize available = size() * ratio;
    QImage shown = frame;
    if (frame.width() > available.width() || frame.height() > available.height())
        shown = frame.scaled(available, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap pixmap = QPixmap::fromImage(shown);
    pixmap.setDevicePixelRatio(ratio);
    setPixmap(pixmap);
}
