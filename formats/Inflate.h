#pragma once
#include <QByteArray>

// Raw DEFLATE (RFC 1951) decoder for the ZIP reader.
namespace Inflate {

// Decodes a whole raw DEFLATE stream (no zlib or gzip wrapper) held in memory. expectedSize,
// when positive, is only a hint for the output reservation; the output may reach maxSize
// bytes and no more. Returns a null array on any failure; a stream holding no data gives an
// empty, non-null array.
QByteArray rawDeflate(const QByteArray& input, int expectedSize, int maxSize);

}  // namespace Inflate
