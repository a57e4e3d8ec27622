#pragma once

// A sound file for the preview tests to play.

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>

// A WAV file of `seconds` of a quiet tone: 8 kHz, 8 bits, mono.
inline QByteArray wavBytes(int seconds)
{
    const quint32 samples = 8000u * quint32(seconds);
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + samples);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(8000) << quint32(8000) << quint16(1)
        << quint16(8);
    out.writeRawData("data", 4);
    out << samples;
    for (quint32 i = 0; i < samples; ++i)
        out << quint8(128 + ((i / 20) % 2 ? 8 : -8));
    return bytes;
}
