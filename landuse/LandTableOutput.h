#pragma once
// The computed land-use table as it leaves the program: the table object of the
// drawing, the clipboard text, the image and the workbooks (one table, or the sum
// of the tables of several properties).
#include "LandTable.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

namespace LandTable {

// Three column titles and rows of three cells (description, area, percentage).
void drawingTable(const Result& result, QStringList* header, QList<QStringList>* rows);

// Tab-separated lines for pasting into office documents and spreadsheets.
QString clipboardText(const Result& result, const Config& config);

// The table painted at 300 dpi; needs the application's font database. Neither side
// exceeds maxImageSide: what does not fit is elided.
QImage renderPng(const Result& result, const Config& config);
constexpr int maxImageSide = 20000;

// One-sheet workbook of the table. The previous file at path survives a failure.
bool writeXlsx(const QString& path, const Result& result, const Config& config, QString* err);

// Sums the tables of workbooks written by writeXlsx, one column per file, into a new
// workbook. Nothing is written when a file cannot be read; err may be null.
bool sumXlsx(const QStringList& files, const QString& path, QString* err);

}  // namespace LandTable
