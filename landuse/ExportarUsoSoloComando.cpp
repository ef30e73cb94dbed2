// Exportar Uso do Solo para SIG: every land-use feature of the drawing as a GeoPackage,
// zipped shapefiles or both, from the same layers and polylines as the Gerar Tabela window.
#include "module/VerdantiComandos.h"
#include "module/VerdantiInterno.h"

#include "LandUseExport.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kTitulo = QStringLiteral("Exportar Uso do Solo para SIG");

LandUseExport::Data camadasDoDesenho(ZavriDesenho* desenho)
{
    // Config and input are temporaries: only the collected layers outlive this call.
    return LandUseExport::collect(verdantiEntradaDoDesenho(desenho),
                                  LandTable::groups(verdantiConfigDoDesenho(desenho)));
}

// Rich text: feature names are the user's own words and may hold '<' or '&'.
QString resumo(const LandUseExport::Data& data)
{
    QStringList linhas;
    for (const LandUseExport::Layer& camada : data.layers) {
        double soma = 0;
        for (double a : camada.areas)
            soma += a;
        linhas << QStringLiteral("✔ %1: %2 polígono(s) — %3 ha")
                      .arg(camada.name.toHtmlEscaped(), QString::number(camada.rings.size()),
                           LandTable::fmtHa(soma / 10000.0));
    }
    if (data.skipped > 0)
        linhas << QStringLiteral("⚠ %1 polilinha(s) aberta(s) ignorada(s)").arg(data.skipped);
    if (data.unfilled > 0)
        linhas << QStringLiteral("⚠ %1 polilinha(s) fechada(s) sem área ignorada(s)").arg(data.unfilled);
    // A feature whose name reduces to a table name already taken gets a numbered one;
    // the user must know under which name to look for it in the GIS program.
    for (const LandUseExport::Layer& camada : data.layers)
        if (camada.table != LandUseExport::tableName(camada.name))
            linhas << QStringLiteral("⚠ %1 renomeada para %2 (nome já usado por outra feição)")
                          .arg(camada.name.toHtmlEscaped(), camada.table.toHtmlEscaped());
    return linhas.join(QStringLiteral("<br>")).replace(QStringLiteral("⚠"),
                                                       QStringLiteral("<span style='color:#b26a00'>⚠</span>"));
}

// At most one known ending goes; any other stays and the output suffixes follow it.
QString semExtensao(const QString& caminho)
{
    for (const QLatin1String fim : {QLatin1String(".gpkg"), QLatin1String("_shp.zip"), QLatin1String(".zip")})
        if (caminho.endsWith(fim, Qt::CaseInsensitive))
            return caminho.left(caminho.size() - fim.size());
    return caminho;
}

}  // namespace

bool verdantiExportarUsoSoloPara(ZavriDesenho* drawing, int zone, const QString& base, bool gpkg, bool shp,
                                 bool geographic, QString* error, QStringList* files)
{
    if ((gpkg || shp) && (zone < 1 || zone > 60)) {
        // Zone 0 (unset) would be written as a reference system that does not exist.
        if (error)
            *error = QStringLiteral("Fuso UTM inválido: %1. Defina o fuso do desenho (1 a 60).").arg(zone);
        return false;
    }
    const LandUseExport::Data data = camadasDoDesenho(drawing);
    if (gpkg) {
        const QString path = base + QStringLiteral(".gpkg");
        if (!LandUseExport::writeGeoPackage(path, data, geographic, zone, error))
            return false;
        if (files)
            files->append(path);
    }
    if (shp) {
        const QString path = base + QStringLiteral("_shp.zip");
        const bool ok = LandUseExport::writeShapefileZip(path, data, geographic, zone, error);
        if (ok && files)
            files->append(path);
        // The user must not think the GeoPackage was lost with the zip, nor write it again.
        if (!ok && gpkg && error)
            *error = QStringLiteral("O GeoPackage %1 foi gravado; só o shapefile em zip falhou:\n\n%2")
                         .arg(QDir::toNativeSeparators(base + QStringLiteral(".gpkg")), *error);
        return ok;
    }
    return true;
}

void verdantiExportarUsoSolo(ZavriHost* host)
{
    ZavriDesenho* drawing = host->activeDrawing();
    if (!drawing) {
        host->messageBox(nullptr, kTitulo, QStringLiteral("Abra um desenho primeiro."));
        return;
    }
    const LandUseExport::Data data = camadasDoDesenho(drawing);
    if (data.layers.isEmpty()) {
        host->messageBox(nullptr, kTitulo,
                         QStringLiteral("Nenhum polígono fechado nas camadas das feições (ligadas).\n\nDesenhe com PL … "
                                        "C nas camadas Perimetro, Vegetação Nativa, Pasto... (o Gerar Tabela cria as "
                                        "camadas)."));
        return;
    }
    int zone = host->utmZone();
    QSettings settings = verdantiSettings();
    QWidget* parent = host->mainWindow();
    if (zone == 0) {
        // Without a zone the files would claim a reference system that does not exist.
        zone = host->askUtmZone(parent, kTitulo, QStringLiteral("Fuso UTM do desenho:"), 22);
        if (zone == 0) {
            host->endCommand();
            return;
        }
    }

    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("landUseExportDialog"));
    dialog.setWindowTitle(kTitulo);
    dialog.setMinimumWidth(500);
    auto* layout = new QVBoxLayout(&dialog);

    auto* form = new QFormLayout;
    auto* formato = new QComboBox(&dialog);
    formato->setObjectName(QStringLiteral("landUseFormat"));
    formato->addItems({QStringLiteral("GeoPackage (.gpkg) — recomendado"), QStringLiteral("Shapefile (.shp em .zip)"),
                       QStringLiteral("Os dois")});
    formato->setCurrentIndex(settings.value(QStringLiteral("UsoSIG/formato"), 0).toInt());
    form->addRow(QStringLiteral("Formato:"), formato);
    auto* coordenadas = new QComboBox(&dialog);
    coordenadas->setObjectName(QStringLiteral("landUseCrs"));
    coordenadas->addItems({QStringLiteral("SIRGAS 2000 / UTM %1S (fuso do desenho)").arg(zone),
                           QStringLiteral("SIRGAS 2000 geográficas (graus)")});
    coordenadas->setCurrentIndex(settings.value(QStringLiteral("UsoSIG/graus"), false).toBool() ? 1 : 0);
    form->addRow(QStringLiteral("Coordenadas:"), coordenadas);
    layout->addLayout(form);

    auto* sumario = new QLabel(&dialog);
    sumario->setTextFormat(Qt::RichText);
    sumario->setWordWrap(true);
    sumario->setStyleSheet(QStringLiteral("QLabel{background:palette(base);border:1px solid palette(mid);padding:6px 8px;}"));
    sumario->setText(resumo(data));
    layout->addWidget(sumario);

    auto* nota = new QLabel(
        QStringLiteral("Uma camada por feição, com os atributos feicao, area_m2, area_ha e perc_imovel (% do "
                       "Perímetro). No GeoPackage as cores vão junto: o programa de SIG abre o mapa já colorido. Mesmas "
                       "linhas e camadas do Gerar Tabela (só polígonos fechados das camadas ligadas). Comando digitável: "
                       "EXPUSO."),
        &dialog);
    nota->setWordWrap(true);
    layout->addWidget(nota);

    auto* botoes = new QDialogButtonBox(&dialog);
    QPushButton* exportar = botoes->addButton(QStringLiteral("Exportar..."), QDialogButtonBox::AcceptRole);
    exportar->setObjectName(QStringLiteral("landUseExport"));
    exportar->setDefault(true);
    botoes->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    QObject::connect(botoes, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(botoes, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(botoes);

    if (host->execDialog(&dialog) != 1) {
        host->endCommand();
        return;
    }
    const int indiceFormato = formato->currentIndex();
    const bool graus = coordenadas->currentIndex() == 1;
    settings.setValue(QStringLiteral("UsoSIG/formato"), indiceFormato);
    settings.setValue(QStringLiteral("UsoSIG/graus"), graus);

    const bool soShp = indiceFormato == 1;
    const QString escolhido =
        soShp ? host->getSaveFileName(&dialog, kTitulo, QStringLiteral("Uso_do_Solo_shp.zip"),
                                      QStringLiteral("Shapefile em zip (*.zip)"))
              : host->getSaveFileName(&dialog, kTitulo, QStringLiteral("Uso_do_Solo.gpkg"),
                                      QStringLiteral("GeoPackage (*.gpkg)"));
    if (escolhido.isEmpty()) {
        host->endCommand();
        return;
    }
    const QString base = semExtensao(escolhido);
    const bool gpkg = indiceFormato != 1;
    const bool shp = indiceFormato != 0;

    // The save dialog confirmed only the file it returned; an output derived from it
    // (the second file of "Os dois", or a name whose ending was changed) replaces an
    // existing file only when the user says so.
    QStringList saidas;
    if (gpkg)
        saidas << base + QStringLiteral(".gpkg");
    if (shp)
        saidas << base + QStringLiteral("_shp.zip");
    for (const QString& saida : saidas) {
        const QFileInfo info(saida);
        if (!info.isFile() || info == QFileInfo(escolhido))
            continue;
        if (!host->askYesNo(&dialog, kTitulo,
                            QStringLiteral("O arquivo %1 já existe.\n\nSubstituir?").arg(QDir::toNativeSeparators(saida)))) {
            host->endCommand();
            return;
        }
    }

    QString erro;
    QStringList gravados;
    if (!verdantiExportarUsoSoloPara(drawing, zone, base, gpkg, shp, graus, &erro, &gravados)) {
        host->messageBox(nullptr, kTitulo, erro);
        return;
    }
    int poligonos = 0;
    for (const LandUseExport::Layer& camada : data.layers)
        poligonos += camada.rings.size();
    for (QString& p : gravados)
        p = QDir::toNativeSeparators(p);
    host->showMessage(QStringLiteral("Exportar Uso do Solo para SIG: %1 camada(s), %2 polígono(s) → %3")
                          .arg(QString::number(data.layers.size()), QString::number(poligonos),
                               gravados.join(QStringLiteral(" · "))));
    host->endCommand();
}
