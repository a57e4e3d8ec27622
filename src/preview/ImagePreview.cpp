#include "ImagePreview.h"

#include "platform/FileSystem.h"
#include "platform/ThreadPools.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QMovie>

#include <fcntl.h>
#include <unistd.h>

namespace
{

struct Loaded
{
    QImage image;
    QByteArray bytes; // kept for an animation
    bool animated = false;
};

Loaded readImage(const QString &path)
{
    Loaded loaded;
    const int fd = ::open(FileSystem::encodePath(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return loaded;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return loaded;
    }
    const QByteArray bytes = file.readAll();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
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
        if (!self || self->m_generation != generation)
            return;
        if (loaded.image.isNull()) {
            self->clear();
            done(false);
            return;
        }
        self->clear();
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
    const qreal ratio = devicePixelRatioF();
    const QSize available = size() * ratio;
    QImage shown = frame;
    if (frame.width() > available.width() || frame.height() > available.height())
        shown = frame.scaled(available, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap pixmap = QPixmap::fromImage(shown);
    pixmap.setDevicePixelRatio(ratio);
    setPixmap(pixmap);
}
