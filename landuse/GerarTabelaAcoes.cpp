// What the Gerar Tabela window does with the computed table beyond showing it:
// placing the table, exports and templates.
#include "GerarTabelaDialog.h"

#include "LandTableOutput.h"
#include "RingArea.h"
#include "module/VerdantiInterno.h"
#include "module/ZavriHost.h"
#include "formats/Geometria.h"
#include "formats/SafeWrite.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLineEdit>
#include <QMessageBox>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>

namespace {

const QString kFolderKey = QStringLiteral("GerarTabela/ultimaPasta");

// Read afresh before every file dialog: another window or the host may have
// moved it since this one opened.
QString lastFolder()
{
    return verdantiSettings()
        .value(kFolderKey, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
        .toString();
}

void rememberFolder(const QString& path)
{
    verdantiSettings().setValue(kFolderKey, QFileInfo(path).absolutePath());
}

// The save dialog over the remembered folder; the extension is added when the
// typed name lacks it (in any letter case). Empty when cancelled.
QString askSavePath(QWidget* parent, const QString& caption, const QString& proposedName, const QString& filter,
                    const QString& extension)
{
    const QString path =
        QFileDialog::getSaveFileName(parent, caption, lastFolder() + QLatin1Char('/') + proposedName, filter);
    if (path.isEmpty() || path.endsWith(extension, Qt::CaseInsensitive))
        return path;
    return path + extension;
}

// The larger side of the perimeter over 150, to the nearest half unit, within
// [0.5, 50]: legible on a small lot without swamping a large farm.
double textHeightFor(const UsageTable::Rings& perimeter)
{
    const Geometria::Box box = Geometria::boxOf(perimeter);
    const double w = box.x1 - box.x0;
    if (box.isEmpty() || !(w > 0))
        return 2.0;
    const double halves = std::round(2.0 * std::max(w, box.y1 - box.y0) / 150.0);
    return std::clamp(halves * 0.5, 0.5, 50.0);
}

}  // namespace

void GerarTabelaDialog::insertIntoDrawing()
{
    recalc();
    QStringList header;
    QList<QStringList> rows;
    LandTable::drawingTable(result, &header, &rows);
    const double textHeight = textHeightFor(LandTable::rings(inputFn(), QStringList{config.perimeterLayer}, nullptr));

    // The configuration reaches the drawing before the table does, so a table
    // in the drawing is never newer than the rules that made it.
    saveToDrawing();

    if (drawing->tableTitles().contains(config.title)) {
        const auto answer = QMessageBox::question(
            this, QStringLiteral("Gerar Tabela"),
            QStringLiteral("Já existe esta tabela no desenho.\n\nSubstituir a tabela existente?\n(Não = colocar uma nova)"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        if (answer == QMessageBox::Yes && drawing->updateTable(config.title, header, rows)) {
            statusFn(QStringLiteral("Gerar Tabela: tabela atualizada no desenho."));
            accept();
            return;
        }
    }

    drawing->placeTable(config.title, header, rows, textHeight);
    statusFn(QStringLiteral("Gerar Tabela — clique no desenho para posicionar a tabela"));
    emit placementStarted();
    accept();
}

void GerarTabelaDialog::copyTable()
{
    QGuiApplication::clipboard()->setText(LandTable::clipboardText(result, config), QClipboard::Clipboard);
    statusFn(QStringLiteral("Gerar Tabela: tabela copiada (cole no Word/Excel)."));
}

void GerarTabelaDialog::saveWorkbook()
{
    const QString path = askSavePath(this, QStringLiteral("Salvar Excel"), QStringLiteral("Tabela_Uso_do_Solo.xlsx"),
                                     QStringLiteral("Excel (*.xlsx)"), QStringLiteral(".xlsx"));
    if (path.isEmpty())
        return;
    rememberFolder(path);
    QString error;
    if (LandTable::writeXlsx(path, result, config, &error))
        statusFn(QStringLiteral("Gerar Tabela: Excel salvo em ") + QDir::toNativeSeparators(path));
    else
        QMessageBox::warning(this, QStringLiteral("Excel"), error);
}

void GerarTabelaDialog::saveImage()
{
    const QString path = askSavePath(this, QStringLiteral("Salvar imagem"), QStringLiteral("Tabela_Uso_do_Solo.png"),
                                     QStringLiteral("PNG (*.png)"), QStringLiteral(".png"));
    if (path.isEmpty())
        return;
    rememberFolder(path);
    // Encoded whole first, then written as the workbook is: an image that fails
    // half-way leaves the previous file whole instead of a truncated one.
    // The safe writer's reason names the file and the cause (a full disk, a folder without
    // permission), as the workbook's does.
    QByteArray png;
    QBuffer buffer(&png);
    QString reason;
    if (!buffer.open(QIODevice::WriteOnly) || !LandTable::renderPng(result, config).save(&buffer, "PNG"))
        reason = QStringLiteral("Não foi possível gravar ") + path;
    else if (SafeWrite::write(path, png, &reason))
        statusFn(QStringLiteral("Gerar Tabela: imagem salva em ") + QDir::toNativeSeparators(path));
    if (!reason.isEmpty())
        QMessageBox::warning(this, QStringLiteral("Imagem"), reason);
}

void GerarTabelaDialog::saveTemplate()
{
    const QString path =
        askSavePath(this, QStringLiteral("Salvar configuração da tabela"), QStringLiteral("modelo.zvdatab"),
                    QStringLiteral("Modelo de tabela (*.zvdatab)"), QStringLiteral(".zvdatab"));
    if (path.isEmpty())
        return;
    // A full disk or a vanished folder leaves the previous template whole and
    // is reported, never announced as saved.
    QString reason;
    if (!SafeWrite::write(path, QJsonDocument(config.toJson()).toJson(QJsonDocument::Indented), &reason)) {
        QMessageBox::warning(this, QStringLiteral("Salvar Como"), reason);
        return;
    }
    statusFn(QStringLiteral("Gerar Tabela: configuração salva em ") + QDir::toNativeSeparators(path));
}

void GerarTabelaDialog::importTemplate()
{
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("Importar configuração da tabela"), lastFolder(),
                                     QStringLiteral("Modelo de tabela (*.zvdatab *.json)"));
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // A file that is not a template would otherwise turn into the defaults,
    // which closing the window then writes over the drawing's own rules.
    const QString shownPath = QDir::toNativeSeparators(path);
    auto refuse = [this, &shownPath](const QString& why) {
        QMessageBox::warning(this, QStringLiteral("Importar"),
                             QStringLiteral("Não foi possível importar ") + shownPath + QStringLiteral(": ") + why +
                                 QLatin1Char('.'));
    };
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject() ||
        !LandTable::isConfigObject(document.object())) {
        refuse(QStringLiteral("o arquivo não contém uma configuração de tabela"));
        return;
    }
    const LandTable::ConfigReading reading = LandTable::readConfig(document.object(), config);
    if (reading.refused) {
        refuse(QStringLiteral("o modelo ") + reading.problem);
        return;
    }
    const double keptRealHa = config.realHa;
    config = reading.config;
    // A template without a document area leaves the property's own.
    if (!(config.realHa > 0))
        config.realHa = keptRealHa;
    realEdit->setText(config.realHa > 0 ? LandTable::fmtHa(config.realHa) : QString());
    // The top bar follows the template too, so it never shows another
    // perimeter than the one the table is computed on.
    showPerimeterLayer();
    buildLeft();
    recalc();
    if (!reading.problem.isEmpty())
        QMessageBox::warning(this, QStringLiteral("Importar"),
                             QStringLiteral("O modelo ") + shownPath + QStringLiteral(" ") + reading.problem +
                                 QLatin1Char('.'));
}

void GerarTabelaDialog::sumWorkbooks()
{
    const QStringList files =
        QFileDialog::getOpenFileNames(this, QStringLiteral("Somar planilhas (Excel do Gerar Tabela)"), lastFolder(),
                                      QStringLiteral("Excel (*.xlsx)"));
    if (files.isEmpty())
        return;
    const QString path = askSavePath(this, QStringLiteral("Salvar soma"), QStringLiteral("Soma_Propriedades.xlsx"),
                                     QStringLiteral("Excel (*.xlsx)"), QStringLiteral(".xlsx"));
    if (path.isEmpty())
        return;
    QString error;
    if (LandTable::sumXlsx(files, path, &error))
        statusFn(QStringLiteral("Gerar Tabela: soma de %1 planilha(s) salva em %2")
                     .arg(files.size())
                     .arg(QDir::toNativeSeparators(path)));
    else
        QMessageBox::warning(this, QStringLiteral("Somar"), error);
}
