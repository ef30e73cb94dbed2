#pragma once
#include <QByteArray>

// Raw DEFLATE (RFC 1951) decoder for the ZIP reader.
namespace Inflate {

// Decodes a whole raw DEFLATE stream. Returns a null array on any failure.
QByteArray rawDeflate(const QByteArray& input, int expectedSize, int maxSize);

}  // namespace Inflate
