/*
 * Builds .xlsx workbooks by joining SpreadsheetML text, and reads such workbooks back to add them
 * up. Cell helpers make markup that tableSheet or sumSheet gathers into one sheet; package puts
 * the fixed parts around it and OdsWriter::writeZip stores the result. For a sum, each input goes
 * through lastIndexOf, decode, sharedStrings when that part is present, and readTable, which fills
 * one FileTotals per file and a Labels common to the run. Writing comes last, after the inputs
 * have passed their checks. Writer and reader are tied by the texts in kDescription and kCheck,
 * and cells are tied to stylesXml by style position.
 */
#include "LandTableOutput.h"

#include "formats/Zip.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <utility>

namespace LandTable {

namespace {

const QString kDeclaration = QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)");
const QString kMainNs = QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
const QString kRelNs = QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");
const QString kDocRel = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
// Written by package and looked up by sumXlsx. The content types and the workbook relationships
// spell the same path as literals, so a change here must be made there too.
const QString kSheetEntry = QStringLiteral("xl/worksheets/sheet1.xml");
// More than a heading: readTable starts collecting below the row whose column A holds exactly this
// text, so changing it makes workbooks already saved unreadable for a sum.
const QString kDescription = QStringLiteral("Descrição");
// The closing marker: readTable stops collecting at the row with this text, which keeps the check
// figures below it out of a sum.
const QString kCheck = QStringLiteral("Conferência");

QString num(double value)
{
    return QString::number(value, 'f', 8);
}

// A1 reference style: 1 is A, 26 is Z, 27 is AA.
QString columnName(int column)
{
    QString name;
    // The letters have no zero digit, hence the minus one at both steps. For 28, 27 % 26 = 1 gives
    // B and 27 / 26 = 1 goes on to give A, so the name is AB. Zero or less gives an empty name.
    for (; column > 0; column = (column - 1) / 26)
        name.prepend(QChar(u'A' + (column - 1) % 26));
    return name;
}

QString ref(int column, int row)
{
    return columnName(column) + QString::number(row);
}

QString textCell(int column, int row, int style, const QString& text)
{
    // The text sits in the cell itself, so the package needs no shared-string part. All three
    // values go through a single arg call, which keeps a label that contains "%1" from being taken
    // for a placeholder.
    return QStringLiteral(R"(<c r="%1" t="inlineStr" s="%2"><is><t xml:space="preserve">%3</t></is></c>)")
        .arg(ref(column, row), QString::number(style), OdsWriter::xmlText(text));
}

// A value that is not finite has no form in a cell; the cell is left without value
// rather than writing a text that office programs refuse.
QString valueOf(double value)
{
    return std::isfinite(value) ? QStringLiteral("<v>%1</v>").arg(num(value)) : QString();
}

QString numberCell(int column, int row, int style, double value)
{
    // No t attribute is written, which makes the cell numeric; readTable relies on that to accept
    // the value in column B as hectares.
    return QStringLiteral(R"(<c r="%1" s="%2">%3</c>)").arg(ref(column, row), QString::number(style), valueOf(value));
}

// The formula is passed through xmlText because it may hold characters such as ">". The value is
// inserted as it stands, so it must be a finished v element from valueOf, or empty to leave the
// result to the office program.
QString formulaCell(int column, int row, int style, const QString& formula, const QString& value)
{
    return QStringLiteral(R"(<c r="%1" s="%2"><f>%3</f>%4</c>)")
        .arg(ref(column, row), QString::number(style), OdsWriter::xmlText(formula), value);
}

// The cells are finished markup and are not escaped again. Callers pass them from left to right
// and add rows from top to bottom, the order the format expects.
QString rowXml(int row, const QString& cells)
{
    return QStringLiteral(R"(<row r="%1">%2</row>)").arg(QString::number(row), cells);
}

// Both column numbers start at 1 and are inclusive, so one element can cover a whole run of
// columns of equal width.
QString colXml(int min, int max, int width)
{
    return QStringLiteral(R"(<col min="%1" max="%2" width="%3" customWidth="1"/>)")
        .arg(QString::number(min), QString::number(max), QString::number(width));
}

// The style numbers given to the cell helpers are zero-based positions in the xfs array below, and
// its entries in turn hold positions in the fonts, fills and borders. Inserting in the middle
// shifts what later numbers mean, so new entries belong at the end, and the count attributes
// written as literals must be raised with them.
QString stylesXml()
{
    QString s = kDeclaration + QStringLiteral(R"(<styleSheet xmlns="%1">)").arg(kMainNs);
    s += QStringLiteral(R"(<numFmts count="2"><numFmt numFmtId="165" formatCode="#,##0.0000"/>)"
                        R"(<numFmt numFmtId="166" formatCode="0.00%"/></numFmts>)");

    // The face is the name of an empty element, b or i, and the colour is alpha followed by RGB.
    // An empty string in either leaves that element out.
    struct Font { const char* face; int size; const char* rgb; };
    const Font fonts[] = {{"", 11, ""},        {"b", 13, ""},         {"b", 11, "FFFFFFFF"},
                          {"b", 11, "FF1B5E20"}, {"i", 10, "FFE65100"}, {"b", 11, "FFC62828"}};
    s += QStringLiteral(R"(<fonts count="6">)");
    for (const Font& f : fonts) {
        s += QStringLiteral("<font>");
        if (*f.face)
            s += QStringLiteral("<%1/>").arg(QLatin1String(f.face));
        s += QStringLiteral(R"(<sz val="%1"/>)").arg(f.size);
        if (*f.rgb)
            s += QStringLiteral(R"(<color rgb="%1"/>)").arg(QLatin1String(f.rgb));
        s += QStringLiteral(R"(<name val="Calibri"/></font>)");
    }
    s += QStringLiteral("</fonts>");

    // Spreadsheet programs reserve the first two fills for none and gray125, so the table's own
    // colours start at position 2. The seven colours below bring the count to nine.
    s += QStringLiteral(R"(<fills count="9"><fill><patternFill patternType="none"/></fill>)"
                        R"(<fill><patternFill patternType="gray125"/></fill>)");
    for (const char* rgb : {"757575", "4D7A50", "7A9A6A", "9E9E9E", "FFFDE7", "E8F5E9", "FFF3E0"})
        s += QStringLiteral(R"(<fill><patternFill patternType="solid"><fgColor rgb="FF%1"/>)"
                            R"(<bgColor indexed="64"/></patternFill></fill>)")
                 .arg(QLatin1String(rgb));
    s += QStringLiteral("</fills>");

    // Border 0 has no lines and border 1 is thin on four sides. The sides must follow the schema's
    // order: left, right, top, bottom, diagonal.
    s += QStringLiteral(R"(<borders count="2"><border><left/><right/><top/><bottom/><diagonal/></border><border>)");
    for (const char* side : {"left", "right", "top", "bottom"})
        s += QStringLiteral(R"(<%1 style="thin"><color rgb="FFBDBDBD"/></%1>)").arg(QLatin1String(side));
    s += QStringLiteral("<diagonal/></border></borders>");

    s += QStringLiteral(R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)");

    // Bits that can be combined, each standing for one apply attribute of the xf element.
    enum { N = 1, F = 2, L = 4, B = 8, A = 16 };
    struct Xf { int numFmt, font, fill, border, flags; };
    // Positions 0 to 16, used as literals by the sheet builders: 1 title, 2 column titles, 3 to 5
    // ordinary text, hectares and percentage, 6 to 8 section headings, 9 to 11 totals, 12 notes,
    // 13 and 14 deficits and overlaps, 15 and 16 the areas above the table. Style 10, for example,
    // takes format 165, font 3 and fill 7: four decimals in bold green on pale green.
    const Xf xfs[] = {
        {0, 0, 0, 0, 0},               {0, 1, 0, 0, F | A},           {0, 2, 2, 1, F | L | B | A},
        {0, 0, 0, 1, B},               {165, 0, 6, 1, N | L | B | A}, {166, 0, 0, 1, N | B | A},
        {0, 2, 3, 1, F | L | B | A},   {0, 2, 4, 1, F | L | B | A},   {0, 2, 5, 1, F | L | B | A},
        {0, 3, 7, 1, F | L | B | A},   {165, 3, 7, 1, N | F | L | B | A}, {166, 3, 7, 1, N | F | L | B | A},
        {0, 4, 8, 1, F | L | B},       {0, 5, 0, 1, F | B},           {165, 5, 0, 1, N | F | B | A},
        {0, 2, 2, 0, F | L},           {165, 0, 0, 0, N},
    };
    s += QStringLiteral(R"(<cellXfs count="17">)");
    for (const Xf& x : xfs) {
        // The tag is left open here so that the apply attributes can follow; it is closed once the
        // alignment is known.
        s += QStringLiteral(R"(<xf numFmtId="%1" fontId="%2" fillId="%3" borderId="%4" xfId="0")")
                 .arg(QString::number(x.numFmt), QString::number(x.font), QString::number(x.fill),
                      QString::number(x.border));
        const std::pair<int, const char*> flags[] = {{N, "applyNumberFormat"}, {F, "applyFont"}, {L, "applyFill"},
                                                     {B, "applyBorder"},       {A, "applyAlignment"}};
        for (const auto& flag : flags)
            if (x.flags & flag.first)
                s += QStringLiteral(R"( %1="1")").arg(QLatin1String(flag.second));
        s += (x.flags & A) ? QStringLiteral(R"(><alignment horizontal="center"/></xf>)") : QStringLiteral("/>");
    }
    s += QStringLiteral("</cellXfs>");
    s += QStringLiteral(R"(<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>)");
    return s + QStringLiteral("</styleSheet>");
}

// The workbook around a sheet: the same six entries, in the same order, for one table
// and for a sum.
ZipContents package(const QString& sheet)
{
    const QString ct = QStringLiteral("application/vnd.openxmlformats-");
    const QString types =
        kDeclaration
        + QStringLiteral(R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
                         R"(<Default Extension="rels" ContentType="%1package.relationships+xml"/>)"
                         R"(<Default Extension="xml" ContentType="application/xml"/>)"
                         R"(<Override PartName="/xl/workbook.xml" ContentType="%1officedocument.spreadsheetml.sheet.main+xml"/>)"
                         R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="%1officedocument.spreadsheetml.worksheet+xml"/>)"
                         R"(<Override PartName="/xl/styles.xml" ContentType="%1officedocument.spreadsheetml.styles+xml"/>)"
                         R"(</Types>)")
              .arg(ct);
    const QString rels = kDeclaration
                         + QStringLiteral(R"(<Relationships xmlns="%1"><Relationship Id="rId1" Type="%2/officeDocument")"
                                          R"( Target="xl/workbook.xml"/></Relationships>)")
                               .arg(kRelNs, kDocRel);
    // The sheet's r:id must match the relationship of the same Id in the workbook's own
    // relationships below; otherwise the program finds no sheet behind the tab.
    const QString workbook = kDeclaration
                             + QStringLiteral(R"(<workbook xmlns="%1" xmlns:r="%2"><sheets>)"
                                              R"(<sheet name="Tabela" sheetId="1" r:id="rId1"/></sheets></workbook>)")
                                   .arg(kMainNs, kDocRel);
    const QString workbookRels =
        kDeclaration
        + QStringLiteral(R"(<Relationships xmlns="%1">)"
                         R"(<Relationship Id="rId1" Type="%2/worksheet" Target="worksheets/sheet1.xml"/>)"
                         R"(<Relationship Id="rId2" Type="%2/styles" Target="styles.xml"/></Relationships>)")
              .arg(kRelNs, kDocRel);
    // The part names must agree with the paths in the content types and relationships above, which
    // are written out separately.
    return ZipContents{
        {QStringLiteral("[Content_Types].xml"), types.toUtf8()},
        {QStringLiteral("_rels/.rels"), rels.toUtf8()},
        {QStringLiteral("xl/workbook.xml"), workbook.toUtf8()},
        {QStringLiteral("xl/_rels/workbook.xml.rels"), workbookRels.toUtf8()},
        {kSheetEntry, sheet.toUtf8()},
        {QStringLiteral("xl/styles.xml"), stylesXml().toUtf8()},
    };
}

// Row 1 holds the title, rows 2 and 3 the areas, row 5 the column titles and row 6 the first line;
// the check block follows after a blank row. The variable r is the next row to write, and it must
// match the row number given to each cell.
QString tableSheet(const Result& result, const Config& config)
{
    QString rows;
    QStringList merges{QStringLiteral("A1:C1")};
    int r = 1;
    rows += rowXml(r++, textCell(1, 1, 1, config.title));
    // The base area has to stay in B2, because the percentage formulas refer to $B$2. Rows 2 and 3
    // lie above the column titles, so readTable passes over their numbers.
    rows += rowXml(r++, textCell(1, 2, 15, result.realHa > 0 ? QStringLiteral("Área Real (ha)")
                                                             : QStringLiteral("Área do imóvel \u2014 desenho (ha)"))
                            + numberCell(2, 2, 16, result.baseHa));
    rows += rowXml(r++, textCell(1, 3, 15, QStringLiteral("Área do desenho (ha)")) + numberCell(2, 3, 16, result.drawingHa));
    ++r;
    rows += rowXml(r, textCell(1, r, 2, kDescription) + textCell(2, r, 2, QStringLiteral("Área (ha)"))
                          + textCell(3, r, 2, QStringLiteral("%")));
    ++r;
    for (const Line& line : result.lines) {
        // Kind 0 is a section heading and kind 2 a note, both merged across the three columns; the
        // other kinds carry an area and a percentage.
        if (line.kind == 0) {
            const int style = line.section == QLatin1String("Reserva Legal") ? 6
                              : line.section == QLatin1String("APP")         ? 7
                                                                             : 8;
            // The empty B and C cells carry the style, so fill and border run across the merged
            // range. Being text, they give readTable no hectares, and the heading never enters a
            // sum.
            rows += rowXml(r, textCell(1, r, style, line.label) + textCell(2, r, style, QString())
                                  + textCell(3, r, style, QString()));
            merges << QStringLiteral("A%1:C%1").arg(r);
        } else if (line.kind == 2) {
            rows += rowXml(r, textCell(1, r, 12, line.label));
            merges << QStringLiteral("A%1:C%1").arg(r);
        } else {
            // Kinds 5 and 6 take the total styles and kind 3 the deficit styles. A deficit has no
            // percentage style of its own and shares style 5 with ordinary lines.
            const bool total = line.kind == 5 || line.kind == 6;
            const bool deficit = line.kind == 3;
            const int sA = total ? 9 : deficit ? 13 : 3;
            const int sB = total ? 10 : deficit ? 14 : 4;
            const int sC = total ? 11 : 5;
            // The mark becomes part of the cell's text, and readTable matches labels by their
            // whole text, so in a sum a marked line and an unmarked one with the same name are
            // separate rows.
            const QString label = line.overridden ? line.label + QStringLiteral(" (\u270E informado)") : line.label;
            // The result stored beside the formula, with the same guard against a zero base. An
            // area of 25 on a base of 200 gives 0.125, which the percent format shows as 12.50%.
            const double fraction = result.baseHa > 0 ? line.areaHa / result.baseHa : 0.0;
            rows += rowXml(r, textCell(1, r, sA, label) + numberCell(2, r, sB, line.areaHa)
                                  + formulaCell(3, r, sC, QStringLiteral("IF($B$2>0,B%1/$B$2,0)").arg(r),
                                                valueOf(fraction)));
        }
        ++r;
    }
    ++r;
    // Writes one row at r and moves r on, so the order of the calls below is the order of the
    // rows.
    auto checkRow = [&](const QString& label, int labelStyle, double value, int valueStyle) {
        rows += rowXml(r, textCell(1, r, labelStyle, label) + numberCell(2, r, valueStyle, value));
        ++r;
    };
    // This title must come before the check rows: it is what stops readTable from adding the
    // differences and overlaps to a property's areas.
    rows += rowXml(r, textCell(1, r, 2, kCheck) + textCell(2, r, 2, QStringLiteral("ha")));
    ++r;
    checkRow(QStringLiteral("Diferença desenho × Real"), 3, result.diffHa, 4);
    checkRow(QStringLiteral("Resíduo (Real \u2212 classificado)"), 3, result.residualHa, 4);
    // A negative value leaves the row out, while zero is still shown.
    if (result.remainingHa >= 0)
        checkRow(QStringLiteral("Área Restante (sem feição, no desenho)"), 3, result.remainingHa, 4);
    for (const Overlap& o : result.overlaps)
        checkRow(QStringLiteral("Sobreposição %1 × %2").arg(o.nameA, o.nameB), 13, o.areaHa, 14);

    // The list starts with the title's range, so the element is never written empty, which the
    // format does not allow.
    QString mergeXml = QStringLiteral(R"(<mergeCells count="%1">)").arg(merges.size());
    for (const QString& m : merges)
        mergeXml += QStringLiteral(R"(<mergeCell ref="%1"/>)").arg(m);
    mergeXml += QStringLiteral("</mergeCells>");

    // The schema fixes the order of the children: cols, then sheetData, then mergeCells. Office
    // programs may report the file as damaged when it differs.
    return kDeclaration + QStringLiteral(R"(<worksheet xmlns="%1"><cols>)").arg(kMainNs) + colXml(1, 1, 52)
           + colXml(2, 2, 16) + colXml(3, 3, 11) + QStringLiteral("</cols><sheetData>") + rows
           + QStringLiteral("</sheetData>") + mergeXml + QStringLiteral("</worksheet>");
}

// The letters of a cell reference ("AB12" gives "AB"), so that column AB is not taken
// for column A nor BA for column B.
QStringView columnOf(QStringView reference)
{
    // Stops at the first character that is not a capital letter, so a missing or lower-case
    // reference gives an empty view, which is neither column A nor B. The view points into the
    // caller's text and must not outlive it.
    int n = 0;
    while (n < reference.size() && reference.at(n) >= u'A' && reference.at(n) <= u'Z')
        ++n;
    return reference.left(n);
}

// What one workbook adds to the sum: its column title and its hectares by description. A
// description it lacks counts as 0 in both the check and the sheet.
struct FileTotals {
    QString baseName;
    QHash<QString, double> totals;
};

// Both members hold the same descriptions: the list gives the row order of the sum and the set
// makes the lookup quick. One object serves all the files of a run.
struct Labels {
    QStringList order;  // as first seen in any file
    QSet<QString> seen;
};

// How one sheet read: the line of the first XML error (0 when sound) with the reader's
// reason, and whether the row of column titles names a "Soma" column, as a sum has.
struct SheetRead {
    qint64 errorLine = 0;
    QString errorText;
    bool isSum = false;
};

// The shared-string table of a workbook saved again by an office program: the text of
// each `si`, its runs joined, phonetic readings left out. Empty with *error set when the
// XML is damaged.
QStringList sharedStrings(const QByteArray& part, QString* error)
{
    QStringList out;
    QXmlStreamReader reader(part);
    QString current;
    bool inItem = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QStringView name = reader.name();
            if (name == u"si") {
                inItem = true;
                current.clear();
            } else if (name == u"rPh") {
                // Skipping the whole element keeps the t elements inside it from being joined to
                // the visible text.
                reader.skipCurrentElement();
            } else if (name == u"t" && inItem) {
                // A text with mixed formatting is split into runs, so the pieces are appended:
                // "Re" and "serva" give "Reserva".
                current += reader.readElementText();
            }
        } else if (token == QXmlStreamReader::EndElement && reader.name() == u"si") {
            // Appended even when empty, because cells refer to these texts by position and a
            // dropped item would shift all the later ones.
            out.append(current);
            inItem = false;
        }
    }
    if (reader.hasError()) {
        *error = QStringLiteral("%1 (linha %2)").arg(reader.errorString()).arg(reader.lineNumber());
        return {};
    }
    return out;
}

// Reads the descriptions and hectares of one table sheet into the file's totals. Texts
// are inline or, in a workbook an office program saved again, indices into `strings`;
// only a cell of number type counts as hectares.
SheetRead readTable(const QByteArray& sheet, const QStringList& strings, FileTotals* file, Labels* labels)
{
    QXmlStreamReader reader(sheet);
    SheetRead read;
    // 0 above the column titles, 1 inside the table, 2 from the check title on. Another row of
    // column titles sets it back to 1.
    int mode = 0;
    QString label;
    double value = 0;
    bool hasValue = false;
    bool sumHeader = false;  // a "Soma" text beside column A in this row
    bool inA = false;
    bool inB = false;
    QString type;
    auto cellText = [&](const QString& text) {
        if (inA)
            label = text;
        else if (text == u"Soma")
            sumHeader = true;
    };
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QStringView name = reader.name();
            if (name == u"row") {
                // Cleared at the start of each row, so that a row without a number or a
                // description cannot take over those of the row before.
                hasValue = false;
                sumHeader = false;
                label.clear();
            } else if (name == u"c") {
                // Held in a variable because the column below is a view into it.
                const QXmlStreamAttributes attributes = reader.attributes();
                const QStringView column = columnOf(attributes.value(QLatin1String("r")));
                inA = column == u"A";
                inB = column == u"B";
                type = attributes.value(QLatin1String("t")).toString();
            } else if (name == u"t") {
                cellText(reader.readElementText());
            } else if (name == u"v") {
                const QString text = reader.readElementText();
                // The cell holds an index, not a text. One that is no number or lies outside the
                // list is ignored; in column A that leaves the description empty and the row is
                // passed over.
                if (type == u"s") {
                    bool isIndex = false;
                    const int index = text.toInt(&isIndex);
                    if (isIndex && index >= 0 && index < strings.size())
                        cellText(strings.at(index));
                } else if (type == u"str") {
                    // The type of a formula whose result is text, stored directly in the cell.
                    cellText(text);
                } else if (inB && (type.isEmpty() || type == u"n")) {
                    // The conversion also accepts texts such as "inf" and "nan", so the finite
                    // test is what keeps them out of the totals.
                    value = text.toDouble(&hasValue);
                    hasValue = hasValue && std::isfinite(value);
                }
            }
        } else if (token == QXmlStreamReader::EndElement && reader.name() == u"row") {
            // A row is judged at its end, when its description and its number are both known.
            if (!label.isEmpty()) {
                if (label == kCheck) {
                    mode = 2;
                } else if (mode == 1 && hasValue) {
                    if (!labels->seen.contains(label)) {
                        labels->seen.insert(label);
                        labels->order.append(label);
                    }
                    // A description repeated within one file is added up: 2.5 and 1.5 give 4. A
                    // new key starts at 0.
                    file->totals[label] += value;
                }
                if (label == kDescription) {
                    mode = 1;
                    // Once set it stays set. "Soma" counts only in the row of column titles, so
                    // the same text elsewhere does not mark the file as a sum.
                    read.isSum = read.isSum || sumHeader;
                }
            }
        }
    }
    // Rows read before the error are already in the file's totals and in the labels, so the caller
    // must discard both. The line is at least 1 because 0 means a sound sheet.
    if (reader.hasError()) {
        read.errorLine = std::max<qint64>(1, reader.lineNumber());
        read.errorText = reader.errorString();
    }
    return read;
}

QString sumSheet(const QList<FileTotals>& files, const QStringList& labels)
{
    const int n = int(files.size());
    // Column A has the descriptions and the files start at B, so three files fill B to D and the
    // sum goes to column 5, E.
    const int sumColumn = n + 2;
    QString rows = rowXml(1, textCell(1, 1, 1, QStringLiteral("SOMA DE PROPRIEDADES (ha)")));
    QString head = textCell(1, 3, 2, kDescription);
    for (int i = 0; i < n; ++i)
        head += textCell(i + 2, 3, 2, files.at(i).baseName);
    // This title beside kDescription is what readTable recognises when a finished sum is given as
    // input.
    head += textCell(sumColumn, 3, 2, QStringLiteral("Soma"));
    rows += rowXml(3, head);
    int r = 4;
    for (const QString& label : labels) {
        QString cells = textCell(1, r, 3, label);
        // A file without this description gets a 0 and not a blank cell.
        for (int i = 0; i < n; ++i)
            cells += numberCell(i + 2, r, 4, files.at(i).totals.value(label, 0.0));
        // With three files, row 4 gets SUM(B4:D4). No result is stored with it; the office program
        // works it out on opening.
        cells += formulaCell(sumColumn, r, 4, QStringLiteral("SUM(B%1:%2%1)").arg(QString::number(r), columnName(n + 1)), QString());
        rows += rowXml(r, cells);
        ++r;
    }
    return kDeclaration + QStringLiteral(R"(<worksheet xmlns="%1"><cols>)").arg(kMainNs) + colXml(1, 1, 52)
           + colXml(2, sumColumn, 18) + QStringLiteral("</cols><sheetData>") + rows
           + QStringLiteral("</sheetData></worksheet>");
}

// The last entry named exactly `name`, as zipfile and office programs take it; -1 when none.
int lastIndexOf(const OdsWriter::ZipArchive& zip, const QString& name)
{
    // Searched from the end, so the first match is the last entry when a name occurs twice.
    for (int i = int(zip.entries().size()) - 1; i >= 0; --i)
        if (zip.entries().at(i).name == name)
            return i;
    return -1;
}

// The biggest total a cell can show: beyond it the sum would be written as no number.
bool overflows(double value)
{
    return !std::isfinite(value);
}

}  // namespace

bool writeXlsx(const QString& path, const Result& result, const Config& config, QString* err)
{
    return OdsWriter::writeZip(path, package(tableSheet(result, config)), err);
}

bool sumXlsx(const QStringList& files, const QString& path, QString* err)
{
    auto fail = [err](const QString& text) {
        if (err)
            *err = text;
        return false;
    };
    QList<FileTotals> totals;
    Labels labels;
    // The order of the files is the order of the columns. Each failure returns before the single
    // write at the end, so an existing file at the target path stays as it was.
    for (const QString& filePath : files) {
        QFile file(filePath);
        if (!file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("Não abriu ") + filePath);
        const QFileInfo info(filePath);
        const QString fileName = info.fileName();
        // The directory and every local header are checked before anything is decoded,
        // and then only the parts the sum reads are: a crafted archive costs no more
        // than its own sheet.
        OdsWriter::ZipArchive zip(file.readAll());
        file.close();
        if (!zip.error().isEmpty())
            return fail(QStringLiteral("Não foi possível ler %1: %2")
                            .arg(fileName, OdsWriter::errorFor(zip.error(), fileName)));
        const int sheetIndex = lastIndexOf(zip, kSheetEntry);
        if (sheetIndex < 0)
            return fail(fileName + QStringLiteral(" não é uma planilha do Zavrida."));
        QString why;
        // An empty reason means that decoding worked; a part that decodes to nothing is refused
        // separately below.
        const QByteArray sheet = zip.decode(sheetIndex, &why);
        if (!why.isEmpty())
            return fail(QStringLiteral("Não foi possível ler %1: %2").arg(fileName, why));
        if (sheet.isEmpty())
            return fail(fileName + QStringLiteral(" não é uma planilha do Zavrida."));
        QStringList strings;
        // Optional: workbooks from this code keep their texts in the cells and have no such part,
        // which leaves the list empty.
        const int stringsIndex = lastIndexOf(zip, QStringLiteral("xl/sharedStrings.xml"));
        if (stringsIndex >= 0) {
            const QByteArray part = zip.decode(stringsIndex, &why);
            // The reason was empty when this block began, so one variable can serve both steps:
            // parsing runs only after a sound decode, and the test below catches a failure of
            // either.
            if (why.isEmpty())
                strings = sharedStrings(part, &why);
            if (!why.isEmpty())
                return fail(fileName + QStringLiteral(" tem a tabela de textos danificada: ") + why);
        }
        FileTotals one{info.completeBaseName(), {}};
        const SheetRead read = readTable(sheet, strings, &one, &labels);
        // Tested before the totals are looked at, since a sheet cut short can still have given
        // some plausible rows.
        if (read.errorLine)
            return fail(fileName + QStringLiteral(" tem a planilha danificada (XML inválido na linha %1: %2).")
                                       .arg(read.errorLine)
                                       .arg(read.errorText));
        // Its first column would pass for one property's table, summed once more.
        if (read.isSum)
            return fail(fileName + QStringLiteral(" já é uma soma de planilhas (tem a coluna \"Soma\"); some as "
                                                  "planilhas de cada propriedade."));
        if (one.totals.isEmpty())
            return fail(fileName + QStringLiteral(" não tem descrições com área entre \"Descrição\" e \"Conferência\"."));
        // Finite areas can still add up to infinity: 1e308 twice passes the limit of a double,
        // about 1.8e308.
        for (auto it = one.totals.cbegin(); it != one.totals.cend(); ++it)
            if (overflows(it.value()))
                return fail(fileName + QStringLiteral(": o total de \"%1\" passa do maior número que uma planilha "
                                                      "guarda.")
                                           .arg(it.key()));
        totals.append(one);
    }
    // The sum column's formula must come out a number in the office program too.
    for (const QString& label : labels.order) {
        // Worked out only for this check and then dropped, as the sheet carries the formula.
        // Totals that are finite in each file can still overflow together.
        double sum = 0;
        for (const FileTotals& one : totals)
            sum += one.totals.value(label, 0.0);
        if (overflows(sum))
            return fail(QStringLiteral("A soma de \"%1\" nas planilhas passa do maior número que uma planilha guarda.")
                            .arg(label));
    }
    // Assembled once and written once: a failed write leaves an earlier file whole.
    return OdsWriter::writeZip(path, package(sumSheet(totals, labels.order)), err);
}

}  // namespace LandTable
