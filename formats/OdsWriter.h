#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

// The entries of one ZIP archive, in archive order: (name with '/' separators, bytes).
// Names need not be unique; folder entries end in '/' and carry no bytes.
using ZipContents = QList<QPair<QString, QByteArray>>;

// The one ZIP implementation of the system: XLSX workbooks, zipped shapefiles,
// registry and map archives, DOCX reports.
namespace OdsWriter {

// Reads an archive held whole in memory (stored and deflated entries). Every archive is
// treated as hostile: sizes, CRCs, overlaps and the total decoded size are checked.
// On failure returns an empty list and, when error is not null, sets a text; on success
// error is left untouched. An archive without entries is an empty list with no error.
ZipContents readZip(const QByteArray& archive, QString* error);

// As readZip, but only the entries named exactly `name` are decoded and returned; the
// others are walked and checked as headers only. No such entry: an empty list, no error.
ZipContents readZipEntry(const QByteArray& archive, const QString& name, QString* error);

// Writes the entries, all stored, as one archive at path; an entry named exactly
// "mimetype" goes first. The previous file at path survives any failure.
bool writeZip(const QString& path, const ZipContents& entries, QString* error);

namespace detail {

// Where the writers take their time stamps from (the ZIP entries, the .dbf date).
// Tests set a fixed clock to compare bytes; nullptr restores the system clock.
// Returns the previous one.
using Clock = QDateTime (*)();
Clock setClock(Clock clock);
QDateTime now();

}  // namespace detail

}  // namespace OdsWriter
