/*
 * Builds a complete AVI in memory from a frame count and a colour. Each size field precedes the
 * data it measures, so the sizes are summed first and the chunks then written strictly in order:
 * headers, frames, index. A chunk added or resized must be matched in those sums.
 */
#pragma once

// A film file for the preview tests to play.

#include <QByteArray>
#include <QColor>
#include <QDataStream>
#include <QIODevice>

// An AVI film of uncompressed pictures, all of one colour: 32 x 24, five frames a second.
inline QByteArray aviBytes(int frames, QColor colour)
{
    constexpr quint32 width = 32;
    constexpr quint32 height = 24;
    // 2304 bytes. A row takes 96, already a multiple of four, so the rows need no padding.
    constexpr quint32 frameSize = width * height * 3;
    QByteArray frame;
    for (quint32 pixel = 0; pixel < width * height; ++pixel)
        frame.append(char(colour.blue())).append(char(colour.green())).append(char(colour.red()));
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    // Raw, because streaming a char pointer would put a length before the code.
    const auto fourcc = [&](const char *code) { out.writeRawData(code, 4); };
    // Each 8 is a chunk's code and size field, which its own size leaves out: 4 + 64 + 48 = 116.
    const quint32 strlSize = 4 + (8 + 56) + (8 + 40);
    const quint32 hdrlSize = 4 + (8 + 56) + (8 + strlSize);
    const quint32 moviSize = 4 + quint32(frames) * (8 + frameSize);
    const quint32 idxSize = quint32(frames) * 16;
    fourcc("RIFF");
    out << quint32(4 + (8 + hdrlSize) + (8 + moviSize) + (8 + idxSize));
    fourcc("AVI ");
    fourcc("LIST");
    out << hdrlSize;
    fourcc("hdrl");
    fourcc("avih");
    // 200000 microseconds a frame, matching the rate of 5 over scale 1 in the stream header.
    out << quint32(56) << quint32(200000) << quint32(frameSize * 5) << quint32(0)
        << quint32(0x10) << quint32(frames) << quint32(0) << quint32(1) << frameSize << width
        << height << quint32(0) << quint32(0) << quint32(0) << quint32(0);
    fourcc("LIST");
    out << strlSize;
    fourcc("strl");
    fourcc("strh");
    out << quint32(56);
    fourcc("vids");
    fourcc("DIB ");
    out << quint32(0) << quint16(0) << quint16(0) << quint32(0) << quint32(1) << quint32(5)
        << quint32(0) << quint32(frames) << frameSize << quint32(0xFFFFFFFF) << quint32(0)
        << quint16(0) << quint16(0) << quint16(width) << quint16(height);
    fourcc("strf");
    out << quint32(40) << quint32(40) << qint32(width) << qint32(height) << quint16(1)
        << quint16(24) << quint32(0) << frameSize << quint32(0) << quint32(0) << quint32(0)
        << quint32(0);
    fourcc("LIST");
    out << moviSize;
    fourcc("movi");
    for (int i = 0; i < frames; ++i) {
        fourcc("00db");
        out << frameSize;
        out.writeRawData(frame.constData(), int(frame.size()));
    }
    fourcc("idx1");
    out << idxSize;
    for (int i = 0; i < frames; ++i) {
        fourcc("00db");
        // Offsets count from the "movi" code: 4 for the first frame, 4 + 2312 = 2316 for the
        // second.
        out << quint32(0x10) << quint32(4 + quint32(i) * (8 + frameSize)) << frameSize;
    }
    return bytes;
}
