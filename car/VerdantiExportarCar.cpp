// Exportar SHP para o CAR: a small modal dialog (source, registry theme, coordinates) over the
// polygon checks, shown live, and the zipped shapefile the registry takes. The dialog and its
// refreshes read the widgets and the drawing afresh each time; the command keeps nothing.
#include "CarExport.h"

#include "module/VerdantiComandos.h"
#include "module/VerdantiInterno.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

const QString kTitulo = QStringLiteral("Exportar SHP para o CAR");

// Both strings are UTF-8 literals, decoded with fromUtf8 when the theme box is filled. The code
// does three jobs: item data, file base name and, in lower case, the text sugerirTema looks for in
// a layer name, so changing one changes all three.
struct Tema {
    const char* rotulo;
    const char* codigo;
};

// Label shown and code (item data and file base name); the last row takes the layer's name.
const Tema kCarThemes[] = {
    {"Área do imóvel", "Area_do_Imovel"},
    {"APP (Área de Preservação Permanente)", "APP"},
    {"Reserva Legal", "Reserva_Legal"},
    {"Vegetação nativa", "Vegetacao_Nativa"},
    {"Área consolidada", "Area_Consolidada"},
    {"Servidão administrativa", "Servidao_Administrativa"},
    {"Corpos d'água (lago, lagoa, represa, açude)", "Corpos_Dagua"},
    {"Cursos d'água (rio, córrego, ribeirão)", "Cursos_Dagua"},
    {"Hidrografia", "Hidrografia"},
    {"Outro (nome da camada)", ""},
};

// Each entry of the source box carries a two-string list, the tag first and then the layer name.
// The tag keeps a layer that happens to be called "sel" apart from the selection entry, whose
// second string is empty.
const QString kSelecao = QStringLiteral("sel");
const QString kCamada = QStringLiteral("layer");

QString nomeDoSistema(bool geografico, int fuso)
{
    return geografico ? QStringLiteral("SIRGAS 2000 geográficas") : QStringLiteral("SIRGAS 2000 / UTM %1S").arg(fuso);
}

// The test ignores case, so "mapa.ZIP" stays as it is, while "mapa.shp" becomes "mapa.shp.zip".
QString comZip(const QString& caminho)
{
    return caminho.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive) ? caminho : caminho + QStringLiteral(".zip");
}

// The text goes into the markup as it stands, so a caller passing anything but fixed wording and
// numbers must escape it first, as conferir does with the check's warnings.
QString aviso(const QString& texto)
{
    return QStringLiteral("<br><span style='color:#b26a00'>⚠ ") + texto + QStringLiteral("</span>");
}

// The widgets the refreshes read and change.
struct Dialogo {
    QComboBox* fonte = nullptr;
    QComboBox* tema = nullptr;
    QLabel* arquivo = nullptr;
    QLabel* conferencia = nullptr;
    QPushButton* exportar = nullptr;

    // With no current item the data is an empty list and value(0) an empty string, so this answers
    // false and the source counts as the selection.
    bool fonteEhCamada() const { return fonte->currentData().toStringList().value(0) == kCamada; }
    QString camada() const { return fonte->currentData().toStringList().value(1); }
};

// Returns the open objects of the source along with the closed ones; telling them apart is left to
// ShpExport. Both the live check and the final writing come through here, so they follow the same
// source rule.
QList<ShpExport::Ring> poligonosDaFonte(ZavriDesenho* desenho, const Dialogo& d, int* danificados = nullptr)
{
    return d.fonteEhCamada() ? poligonosDoCar(desenho, 1, d.camada(), danificados)
                             : poligonosDoCar(desenho, 0, QString(), danificados);
}

// The theme's code wins. Only the last theme row has an empty code, and then a layer gives its own
// name through asciiFileName and the selection gives "Poligonos".
QString nomeBase(const Dialogo& d)
{
    const QString codigo = d.tema->currentData().toString();
    if (!codigo.isEmpty())
        return codigo;
    return d.fonteEhCamada() ? asciiFileName(d.camada()) : QStringLiteral("Poligonos");
}

void escolherTema(QComboBox* tema, const QString& codigo)
{
    // findData gives -1 for a code missing from the box, and the theme then stays as it was.
    const int i = tema->findData(codigo);
    if (i >= 0)
        tema->setCurrentIndex(i);
}

// The registry theme a layer's name suggests; it replaces whatever theme was chosen before.
void sugerirTema(const Dialogo& d)
{
    // A selection has no layer name to judge by, so the current theme is kept.
    if (!d.fonteEhCamada())
        return;
    // Codes and keywords are compared with the asciiFileName form in lower case, which is why the
    // keywords below are written in lower case without accents.
    const QString n = asciiFileName(d.camada()).toLower();
    // A full theme code inside the name settles the matter before the looser keywords are tried:
    // "reserva_legal_2" contains "reserva_legal". The first row in table order wins. The row with
    // the empty code has to be skipped, because every string contains the empty string.
    for (int i = 0; i < d.tema->count(); ++i) {
        const QString codigo = d.tema->itemData(i).toString().toLower();
        if (!codigo.isEmpty() && n.contains(codigo)) {
            d.tema->setCurrentIndex(i);
            return;
        }
    }
    auto algum = [&n](std::initializer_list<const char*> partes) {
        for (const char* p : partes)
            if (n.contains(QLatin1String(p)))
                return true;
        return false;
    };
    // The order of these tests matters. "reservatorio" contains both "reservat" and "reserva", so
    // the water body must be tried before the legal reserve. Likewise "rio" counts as a
    // watercourse only as the whole name, at its start before '_' or after a '_'; buried elsewhere
    // it reaches only the broad Hidrografia test at the end. When nothing matches, the theme stays
    // as it was.
    if (algum({"perimetro", "imovel"}))
        escolherTema(d.tema, QStringLiteral("Area_do_Imovel"));
    else if (algum({"reservat"}))
        escolherTema(d.tema, QStringLiteral("Corpos_Dagua"));
    else if (algum({"reserva"}) || n == QLatin1String("rl"))
        escolherTema(d.tema, QStringLiteral("Reserva_Legal"));
    else if (algum({"vegeta", "mata"}))
        escolherTema(d.tema, QStringLiteral("Vegetacao_Nativa"));
    else if (algum({"consolid"}))
        escolherTema(d.tema, QStringLiteral("Area_Consolidada"));
    else if (algum({"corpo", "lago", "represa", "acude", "tanque", "espelho"}))
        escolherTema(d.tema, QStringLiteral("Corpos_Dagua"));
    else if (algum({"curso", "corrego", "ribeir", "riacho", "_rio"}) || n == QLatin1String("rio")
             || n.startsWith(QLatin1String("rio_")))
        escolherTema(d.tema, QStringLiteral("Cursos_Dagua"));
    else if (algum({"hidro", "rio", "agua"}))
        escolherTema(d.tema, QStringLiteral("Hidrografia"));
}

void conferir(ZavriDesenho* desenho, const Dialogo& d)
{
    int danificados = 0;
    const ShpExport::Result r = ShpExport::check(poligonosDaFonte(desenho, d, &danificados));
    // Only the polygon count comes from the check; the 2D and SIRGAS 2000 lines are fixed text.
    QString texto = QStringLiteral("✔ %1 polígono(s) fechado(s)<br>✔ 2D (sem cota Z)<br>✔ SIRGAS 2000").arg(r.polygons);
    if (r.warnings.isEmpty())
        texto += QStringLiteral("<br>✔ sem sobreposição nem cruzamento");
    // The label shows rich text, so a '<' or '&' in a warning would be taken as markup if it were
    // not escaped.
    for (const QString& w : r.warnings)
        texto += aviso(w.toHtmlEscaped());
    if (r.openLines > 0)
        texto += aviso(QStringLiteral("%1 linha(s) aberta(s) ignorada(s) (não são polígono)").arg(r.openLines));
    if (r.degenerate > 0)
        texto += aviso(QStringLiteral("%1 objeto(s) com menos de 3 vértices ignorado(s)").arg(r.degenerate));
    if (danificados > 0)
        texto += QStringLiteral("<br><span style='color:#b26a00'>") + verdantiAvisoDanificados(danificados).toHtmlEscaped()
                 + QStringLiteral("</span>");
    d.conferencia->setText(texto);
    d.arquivo->setText(nomeBase(d) + QStringLiteral(".zip  (.shp .shx .dbf .prj)"));
    // Warnings do not block the export; only a source without any closed polygon does, such as a
    // selection of open lines.
    d.exportar->setEnabled(r.polygons > 0);
}

// A layer with no closed polygon: its open lines as a line shapefile, if the user wants them.
void exportarLinhas(ZavriHost* host, ZavriDesenho* desenho, const QString& camada, int fuso)
{
    int danificados = 0;
    const QList<ShpExport::Ring> linhas = poligonosDoCar(desenho, 1, camada, &danificados);
    const int usaveis = ShpExport::countLines(linhas);
    // Zero also covers a layer that holds no objects at all, for instance an empty current layer.
    if (usaveis == 0) {
        host->messageBox(nullptr, kTitulo,
                         QStringLiteral("A camada “%1” não tem polígono fechado nem linha para exportar.").arg(camada));
        return;
    }
    if (!host->askYesNo(nullptr, kTitulo,
                        QStringLiteral("A camada “%1” não tem polígono fechado — tem %2 linha(s).\n\nExportar as linhas "
                                       "para SHP (shapefile de linhas, .zip)?\n\nObs.: o tema do CAR pede polígono; o "
                                       "SHP de linhas serve para outros programas de mapa.")
                            .arg(camada, QString::number(usaveis)))) {
        host->endCommand();
        return;
    }
    bool ok = false;
    const QString escolha = QInputDialog::getItem(
        host->mainWindow(), kTitulo, QStringLiteral("Coordenadas:"),
        {QStringLiteral("SIRGAS 2000 geográficas (lat/long)"), QStringLiteral("SIRGAS 2000 / UTM %1S (fuso do desenho)").arg(fuso)},
        0, false, &ok);
    // The returned text cannot show a cancel, since getItem then still hands back an item; only
    // the flag tells.
    if (!ok) {
        host->endCommand();
        return;
    }
    // The choice comes back as its label, so this prefix must go on matching the first item and
    // not the second if the labels are reworded.
    const bool geografico = escolha.startsWith(QLatin1String("SIRGAS 2000 geo"));
    // The "_linhas" suffix goes only into the proposed ZIP name; the base name handed to the
    // writer is the layer's alone.
    const QString base = asciiFileName(camada);
    const QString escolhido = host->getSaveFileName(host->mainWindow(), kTitulo, base + QStringLiteral("_linhas.zip"),
                                                    QStringLiteral("Arquivo ZIP (*.zip)"));
    if (escolhido.isEmpty()) {
        host->endCommand();
        return;
    }
    const QString caminho = comZip(escolhido);
    int gravadas = 0;
    QString erro;
    if (!ShpExport::writeLinesZip(caminho, linhas, base, geografico, fuso, &gravadas, &erro)) {
        host->messageBox(nullptr, kTitulo, erro);
        return;
    }
    // This local hides the function aviso on purpose of use here: the status message takes plain
    // text, without the HTML span.
    const QString aviso = danificados > 0 ? QStringLiteral(". ") + verdantiAvisoDanificados(danificados) : QString();
    // The layer, path and remaining texts are filled in by one arg call, so a "%3" inside a layer
    // name or path is not taken for a placeholder.
    host->showMessage(QStringLiteral("Exportar SHP: %1 linha(s) da camada “%2” em %3 (%4)%5")
                          .arg(gravadas)
                          .arg(camada, QDir::toNativeSeparators(caminho), nomeDoSistema(geografico, fuso), aviso));
    host->endCommand();
}

}  // namespace

QList<ShpExport::Ring> poligonosDoCar(ZavriDesenho* desenho, int fonte, const QString& camada, int* danificados)
{
    QList<ShpExport::Ring> objetos;
    // The counter is handed on for each object and never reset here, so a caller wanting the count
    // of one source starts it at 0.
    if (fonte == 0) {
        for (int i : desenho->selectedEntities())
            objetos.append(verdantiPontos(desenho, i, danificados));
        return objetos;
    }
    const int n = desenho->entityCount();
    for (int i = 0; i < n; ++i)
        if (desenho->entityLayer(i) == camada)
            objetos.append(verdantiPontos(desenho, i, danificados));
    return objetos;
}

// The steps run from what everything else depends on: the drawing, the UTM zone, the list of
// sources, then the dialog, the file name and the writing. Leaving at any point before the writing
// leaves no file behind. A source without polygons can turn the command over to exportarLinhas
// before the dialog is ever shown.
void verdantiExportarCar(ZavriHost* host)
{
    ZavriDesenho* desenho = host->activeDrawing();
    if (!desenho) {
        host->messageBox(nullptr, kTitulo, QStringLiteral("Abra um desenho com os polígonos primeiro."));
        return;
    }
    QWidget* janela = host->mainWindow();
    int fuso = host->utmZone();
    if (fuso == 0) {
        // Without a zone the metres cannot be placed on the globe: the file would lie at central
        // meridian -183° or name a zone that does not exist.
        fuso = host->askUtmZone(janela, kTitulo, QStringLiteral("Fuso UTM do desenho:"), 22);
        // A second zero means the question was not answered, and the command ends without
        // exporting.
        if (fuso == 0) {
            host->endCommand();
            return;
        }
    }

    // The dialog lives on the stack until the function returns, so its widgets can still be read
    // after it closes, as the file name and the writing below do.
    QDialog dialog(janela);
    dialog.setObjectName(QStringLiteral("carExportDialog"));
    dialog.setWindowTitle(kTitulo);
    dialog.setModal(true);
    dialog.setMinimumWidth(460);
    auto* layout = new QVBoxLayout(&dialog);
    auto* form = new QFormLayout;
    // The handlers below copy this struct of pointers, so every field must be set before they are
    // created; a widget assigned later would be null in their copies.
    Dialogo d;
    d.fonte = new QComboBox(&dialog);
    d.fonte->setObjectName(QStringLiteral("carSource"));

    // The selection comes first and is therefore the default when the preferred layer is not
    // listed. It is offered even with 0 closed polygons, and the export button is then disabled.
    if (!desenho->selectedEntities().isEmpty()) {
        const int n = ShpExport::countPolygons(poligonosDoCar(desenho, 0, QString()));
        d.fonte->addItem(QStringLiteral("Objetos selecionados — %1 polígono(s) fechado(s)").arg(n),
                         QStringList{kSelecao, QString()});
    }
    // Layers are gathered from the objects themselves, in order of first appearance, so a layer
    // without objects is not offered.
    QStringList camadas;
    const int total = desenho->entityCount();
    for (int i = 0; i < total; ++i) {
        const QString c = desenho->entityLayer(i);
        if (!camadas.contains(c))
            camadas.append(c);
    }
    for (const QString& c : camadas) {
        // Only counted here: the checks run for the source the dialog shows.
        const int n = ShpExport::countPolygons(poligonosDoCar(desenho, 1, c));
        // Layers without a closed polygon are left out, and the search for the preferred layer
        // below relies on that to notice them.
        if (n > 0)
            d.fonte->addItem(QStringLiteral("Camada “%1” — %2 polígono(s) fechado(s)").arg(c, QString::number(n)),
                             QStringList{kCamada, c});
    }

    // A layer named in this application property takes precedence over the drawing's current
    // layer.
    const QString pedida = qApp->property("zavridaExportarCamada").toString();
    const QString preferida = pedida.isEmpty() ? desenho->currentLayer() : pedida;
    const int indicePreferida = d.fonte->findData(QStringList{kCamada, preferida});
    if (indicePreferida >= 0)
        d.fonte->setCurrentIndex(indicePreferida);
    // A layer asked for by the property but holding only lines goes to the line export even when
    // other layers have polygons. A current layer in the same state does not: the dialog opens on
    // its first source, unless there is no source at all.
    if (d.fonte->count() == 0 || (!pedida.isEmpty() && indicePreferida < 0)) {
        exportarLinhas(host, desenho, preferida, fuso);
        return;
    }
    form->addRow(QStringLiteral("Polígonos:"), d.fonte);

    d.tema = new QComboBox(&dialog);
    d.tema->setObjectName(QStringLiteral("carTheme"));
    for (const Tema& t : kCarThemes)
        d.tema->addItem(QString::fromUtf8(t.rotulo), QString::fromUtf8(t.codigo));
    form->addRow(QStringLiteral("Tema:"), d.tema);
    auto* crs = new QComboBox(&dialog);
    crs->setObjectName(QStringLiteral("carCrs"));
    // The geographic system must stay first, because the choice is read back as index 0 after the
    // dialog closes.
    crs->addItems({QStringLiteral("SIRGAS 2000 geográficas (lat/long) — recomendado"),
                   QStringLiteral("SIRGAS 2000 / UTM %1S (fuso do desenho)").arg(fuso)});
    form->addRow(QStringLiteral("Coordenadas:"), crs);
    d.arquivo = new QLabel(&dialog);
    d.arquivo->setObjectName(QStringLiteral("carFile"));
    form->addRow(QStringLiteral("Arquivo:"), d.arquivo);
    layout->addLayout(form);

    d.conferencia = new QLabel(&dialog);
    d.conferencia->setObjectName(QStringLiteral("carChecks"));
    d.conferencia->setTextFormat(Qt::RichText);
    d.conferencia->setWordWrap(true);
    d.conferencia->setStyleSheet(
        QStringLiteral("QLabel{background:palette(base);border:1px solid palette(mid);padding:6px 8px;}"));
    layout->addWidget(d.conferencia);

    auto* botoes = new QDialogButtonBox(&dialog);
    d.exportar = botoes->addButton(QStringLiteral("Exportar ZIP"), QDialogButtonBox::AcceptRole);
    d.exportar->setObjectName(QStringLiteral("carExportButton"));
    d.exportar->setDefault(true);
    botoes->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    QObject::connect(botoes, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(botoes, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(botoes);

    // The suggestion's own theme change would refresh once more for nothing.
    auto mudouFonte = [desenho, d]() {
        {
            const QSignalBlocker calado(d.tema);
            sugerirTema(d);
        }
        // The check comes after the suggestion because it also writes the file name, which depends
        // on the theme.
        conferir(desenho, d);
    };
    // The boxes are filled and the preferred source chosen before these connections are made, so
    // none of that triggers a check; the direct call below gives the dialog its first state.
    QObject::connect(d.fonte, qOverload<int>(&QComboBox::currentIndexChanged), &dialog, mudouFonte);
    QObject::connect(d.tema, qOverload<int>(&QComboBox::currentIndexChanged), &dialog,
                     [desenho, d]() { conferir(desenho, d); });
    mudouFonte();

    // 1 is QDialog::Accepted, the result of the export button.
    if (host->execDialog(&dialog) != 1) {
        host->endCommand();
        return;
    }
    const bool geografico = crs->currentIndex() == 0;
    const QString escolhido = host->getSaveFileName(janela, kTitulo, nomeBase(d) + QStringLiteral(".zip"),
                                                    QStringLiteral("Arquivo ZIP (*.zip)"));
    if (escolhido.isEmpty()) {
        host->endCommand();
        return;
    }
    const QString caminho = comZip(escolhido);
    ShpExport::Result resultado;
    QString erro;
    int danificados = 0;
    // The polygons are read again from the drawing, with a fresh damaged count, instead of being
    // kept from the last check. The base name still comes from the theme or layer, even if the
    // user saved the ZIP under another name.
    if (!ShpExport::writeZip(caminho, poligonosDaFonte(desenho, d, &danificados), nomeBase(d), geografico, fuso,
                             &resultado, &erro)) {
        host->messageBox(nullptr, kTitulo, erro);
        return;
    }
    // Warnings do not stop the file from being written; they are repeated in the closing message.
    // Each part added here brings its own leading space, so with nothing to report the message
    // simply ends after the system name.
    QString atencao = resultado.warnings.isEmpty()
                          ? QString()
                          : QStringLiteral(" Atenção: %1.").arg(resultado.warnings.join(QStringLiteral("; ")));
    if (danificados > 0)
        atencao += QLatin1Char(' ') + verdantiAvisoDanificados(danificados) + QLatin1Char('.');
    host->showMessage(QStringLiteral("Exportar SHP para o CAR: %1 polígono(s) em %2 (%3).%4")
                          .arg(resultado.polygons)
                          .arg(QDir::toNativeSeparators(caminho), nomeDoSistema(geografico, fuso), atencao));
    host->endCommand();
}
