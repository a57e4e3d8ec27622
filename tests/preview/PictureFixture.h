#pragma once

// A picture file for the preview tests to show.

#include <QBuffer>
#include <QByteArray>
#include <QImage>

// A PNG of `width` × `height` pixels, all blue.
inline QByteArray pngBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
