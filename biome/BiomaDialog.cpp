/*
 * Shows a property's biome shares in a window and starts that window from the host's active
 * drawing. The command collects zone, remembered map paths and a perimeter found by layer name
 * into one shared Estado, which the window and its handlers then work on. Each change of file or
 * perimeter ends in `atualizar`, which turns the perimeter's surroundings into a degree rectangle,
 * reads the maps there, converts them to UTM metres and crosses them with the perimeter. Its
 * outcome is guarded by `calculado`, cleared at the start of a refresh and set at its end, which
 * the buttons and the apply step obey. Steps that reach the drawing first ask whether it is still
 * the active one.
 */
#include "BiomaDialog.h"
#include "BiomaRelatorio.h"

#include "BiomaIbge.h"
#include "module/PluginTema.h"
#include "formats/Geometria.h"
#include "landuse/UsageTable.h"
#include "module/VerdantiComandos.h"
#include "module/VerdantiInterno.h"
#include "module/ZavriHost.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kTitulo = QStringLiteral("Bioma do Imóvel");
// Both paths are written when the user picks a file and read back by `verdantiBiomaImovel`.
// Renaming a key makes users lose the path they had stored.
const QString kChaveArquivo = QStringLiteral("Verdanti/biomaArquivo");
const QString kChaveLei = QStringLiteral("Verdanti/biomaLeiArquivo");

QString estiloNota()
{
    return QStringLiteral("color:") + PluginTema::nota() + QStringLiteral(";font-size:11px;");
}

QString estiloErro()
{
    return QStringLiteral("color:") + PluginTema::erro() + QStringLiteral(";");
}

QLabel* secao(const QString& texto, QWidget* parent)
{
    auto* l = new QLabel(texto, parent);
    l->setStyleSheet(PluginTema::estiloSecao());
    return l;
}

// File names and ZIP entry names reach these labels: never rich text.
QLabel* rotuloDeLinha(QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setMinimumWidth(330);
    return l;
}

// A vertex list whose last point repeats the first (Qt's fuzzy point comparison) loses it.
QVector<QPointF> semFechamento(QVector<QPointF> pontos)
{
    // The size test keeps an empty list away from constLast and lets a single point stay, since it
    // is its own first and last. A square given as A B C D A comes back as A B C D, so its size is
    // the true vertex count shown to the user.
    if (pontos.size() >= 2 && pontos.constLast() == pontos.constFirst())
        pontos.removeLast();
    return pontos;
}

QTableWidgetItem* itemNumero(const QString& texto)
{
    auto* item = new QTableWidgetItem(texto);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

}  // namespace

// The decoded bytes of the last map file read, kept while its path, size and
// time stay the same: decoding a national map costs far more than walking it
// again near another perimeter.
struct BiomaDialog::Cache {
    // False forces a decode on the next `ler`, whatever the other fields hold.
    bool valido = false;
    QString caminho;
    qint64 tamanho = -1;
    QDateTime modificado;
    Bioma::Fonte fonte;

    // Compares path, size and modification time with those of the last read and decodes again when
    // one differs. The walk over the decoded bytes runs on each call, because the rectangle moves
    // with the perimeter while the bytes stay the same.
    Bioma::Leitura ler(const QString& arquivo, const QRectF& retangulo)
    {
        const QFileInfo info(arquivo);
        // A missing file gets size -1, so its disappearance or return counts as a change even when
        // the path is the same.
        const qint64 agora = info.exists() ? info.size() : -1;
        const QDateTime quando = info.lastModified();
        if (!valido || caminho != arquivo || tamanho != agora || modificado != quando) {
            fonte = Bioma::carregarArquivo(arquivo);
            // A failure is not kept: the next refresh tries the file again.
            valido = fonte.mensagemErro.isEmpty();
            // The key is noted after a failed read too, which is harmless because `valido` is
            // tested first.
            caminho = arquivo;
            tamanho = agora;
            modificado = quando;
        }
        return Bioma::lerFonte(fonte, retangulo);
    }

    // Assigning a fresh Cache releases the decoded bytes as well as the key, so memory is not held
    // for a map no longer in use.
    void esquecer() { *this = Cache(); }
};

// `construir` has to come before `atualizar`, which writes straight into the labels, table and
// buttons without testing them for null.
BiomaDialog::BiomaDialog(std::shared_ptr<Estado> estado, bool temBloco, QWidget* parent)
    : QDialog(parent), estado_(std::move(estado)), cacheBiomas_(std::make_unique<Cache>()),
      cacheLei_(std::make_unique<Cache>())
{
    setObjectName(QStringLiteral("verdantiBiomaDialog"));
    setWindowTitle(kTitulo);
    // Closing destroys the window, so whoever keeps a pointer past a close needs a guarded one.
    // Hiding it, as the perimeter pick does, leaves it alive.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumWidth(560);
    construir(temBloco);
    atualizar();
}

// Defined here rather than in the header because unique_ptr can delete a Cache only where that
// type is complete.
BiomaDialog::~BiomaDialog() = default;

QString BiomaDialog::textoDesenhoIndisponivel()
{
    return QStringLiteral("O desenho desta janela foi fechado ou não é mais o desenho ativo: nada foi feito. "
                          "Feche a janela e abra o Bioma do Imóvel de novo no desenho desejado.");
}

// Creates the widgets from top to bottom and connects them last. File labels, table rows and
// enabled states are left to `atualizar` and `ativarBotoes`, so they have a single source.
void BiomaDialog::construir(bool temBloco)
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(6);

    layout->addWidget(secao(QStringLiteral("ARQUIVO DO IBGE"), this));
    auto* linhaArquivo = new QHBoxLayout;
    arquivoLabel_ = rotuloDeLinha(this);
    baixarBtn_ = new QPushButton(QStringLiteral("Baixar do IBGE"), this);
    baixarBtn_->setObjectName(QStringLiteral("biomaBaixarIbge"));
    baixarBtn_->setToolTip(QStringLiteral("Baixa o Limite dos Biomas 1:250.000 (versão mais nova) do servidor oficial "
                                          "do IBGE e guarda para as próximas vezes"));
    auto* trocarBtn = new QPushButton(QStringLiteral("Escolher..."), this);
    trocarBtn->setObjectName(QStringLiteral("biomaTrocarArquivo"));
    trocarBtn->setToolTip(QStringLiteral("Usar um arquivo do IBGE já baixado (.zip ou .shp)"));
    // The stretch of 1 gives spare width to the label, so long file names wrap later and the
    // buttons keep their size.
    linhaArquivo->addWidget(arquivoLabel_, 1);
    linhaArquivo->addWidget(baixarBtn_);
    linhaArquivo->addWidget(trocarBtn);
    layout->addLayout(linhaArquivo);

    layout->addWidget(secao(QStringLiteral("LEI DA MATA ATLÂNTICA (opcional)"), this));
    auto* linhaLei = new QHBoxLayout;
    leiLabel_ = rotuloDeLinha(this);
    removerBtn_ = new QPushButton(QStringLiteral("Remover"), this);
    auto* leiBtn = new QPushButton(QStringLiteral("Escolher..."), this);
    leiBtn->setObjectName(QStringLiteral("biomaEscolherLei"));
    linhaLei->addWidget(leiLabel_, 1);
    linhaLei->addWidget(removerBtn_);
    linhaLei->addWidget(leiBtn);
    layout->addLayout(linhaLei);

    layout->addWidget(secao(QStringLiteral("PERÍMETRO"), this));
    auto* linhaPerimetro = new QHBoxLayout;
    perimetroLabel_ = rotuloDeLinha(this);
    auto* perimetroBtn = new QPushButton(QStringLiteral("Escolher ›"), this);
    perimetroBtn->setObjectName(QStringLiteral("biomaEscolherPerimetro"));
    linhaPerimetro->addWidget(perimetroLabel_, 1);
    linhaPerimetro->addWidget(perimetroBtn);
    layout->addLayout(linhaPerimetro);

    layout->addWidget(secao(QStringLiteral("RESULTADO"), this));
    tabela_ = new QTableWidget(0, 3, this);
    tabela_->setObjectName(QStringLiteral("biomaTabela"));
    tabela_->setHorizontalHeaderLabels({QStringLiteral("Bioma"), QStringLiteral("Área (ha)"),
                                        QStringLiteral("% do imóvel")});
    tabela_->verticalHeader()->hide();
    tabela_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tabela_->setSelectionMode(QAbstractItemView::NoSelection);
    tabela_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    tabela_->setStyleSheet(PluginTema::estiloTabela());
    tabela_->setFixedHeight(130);
    layout->addWidget(tabela_);

    info_ = new QLabel(this);
    info_->setObjectName(QStringLiteral("biomaInfo"));
    info_->setTextFormat(Qt::PlainText);
    info_->setWordWrap(true);
    info_->setStyleSheet(estiloNota());
    layout->addWidget(info_);

    inserir_ = new QCheckBox(QStringLiteral("Inserir no desenho as camadas BIOMA - ... (só o pedaço até 2 km em volta)"),
                             this);
    inserir_->setObjectName(QStringLiteral("biomaInserir"));
    inserir_->setChecked(true);
    layout->addWidget(inserir_);

    bloco_ = new QCheckBox(this);
    bloco_->setObjectName(QStringLiteral("biomaBloco"));
    // Without an identification block the box is unchecked and disabled, and its text tells the
    // user why. `aplicar` tests both states before asking for the block to be written.
    if (temBloco) {
        bloco_->setText(QStringLiteral("Gravar no Bloco de Identificação (campo Bioma)"));
        bloco_->setChecked(true);
    } else {
        bloco_->setText(QStringLiteral("Gravar no Bloco de Identificação — não há Bloco no desenho"));
        bloco_->setChecked(false);
        bloco_->setEnabled(false);
    }
    layout->addWidget(bloco_);

    auto* botoes = new QHBoxLayout;
    exportarBtn_ = new QToolButton(this);
    exportarBtn_->setObjectName(QStringLiteral("biomaExportar"));
    exportarBtn_->setText(QStringLiteral("Exportar ▾"));
    exportarBtn_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(exportarBtn_);
    // The position in this array is the kind handed to the export handler: 0 PDF, 1 Word, 2 image.
    // Reordering the entries changes what each action exports.
    const struct {
        const char* texto;
        const char* nome;
    } acoes[] = {{"PDF...", "biomaExportarPdf"}, {"Word...", "biomaExportarWord"},
                 {"Imagem (PNG/JPG)...", "biomaExportarImagem"}};
    for (int tipo = 0; tipo < 3; ++tipo) {
        QAction* a = menu->addAction(QString::fromUtf8(acoes[tipo].texto));
        a->setObjectName(QString::fromLatin1(acoes[tipo].nome));
        // `tipo` is captured by value, since the loop variable is gone when the action fires.
        // `exportar_` is looked up at click time, so a handler set after construction is the one
        // that runs.
        connect(a, &QAction::triggered, this, [this, tipo] {
            if (exportar_)
                exportar_(tipo);
        });
    }
    exportarBtn_->setMenu(menu);
    auto* fechar = new QPushButton(QStringLiteral("Fechar"), this);
    aplicarBtn_ = new QPushButton(QStringLiteral("Aplicar ›"), this);
    aplicarBtn_->setObjectName(QStringLiteral("biomaAplicar"));
    aplicarBtn_->setDefault(true);
    aplicarBtn_->setStyleSheet(QStringLiteral("QPushButton{background:#2e7d32;color:white;font-weight:bold;padding:5px "
                                              "14px;}QPushButton:disabled{background:#9e9e9e;}"));
    botoes->addWidget(exportarBtn_);
    botoes->addStretch();
    botoes->addWidget(fechar);
    botoes->addWidget(aplicarBtn_);
    layout->addLayout(botoes);

    connect(trocarBtn, &QPushButton::clicked, this, [this] { escolherArquivo(); });
    connect(baixarBtn_, &QPushButton::clicked, this, [this] {
        if (baixar_)
            baixar_();
    });
    connect(leiBtn, &QPushButton::clicked, this, [this] { escolherLei(); });
    connect(removerBtn_, &QPushButton::clicked, this, [this] { removerLei(); });
    connect(perimetroBtn, &QPushButton::clicked, this, [this] { escolherPerimetro(); });
    connect(fechar, &QPushButton::clicked, this, &QWidget::close);
    connect(aplicarBtn_, &QPushButton::clicked, this, [this] { aplicar(); });
}

void BiomaDialog::setBaixar(std::function<void()> handler)
{
    // The buttons are re-evaluated at once because the constructor's refresh ran while no handler
    // was set and left this button disabled.
    baixar_ = std::move(handler);
    ativarBotoes();
}

void BiomaDialog::setExportar(std::function<void(int)> handler)
{
    exportar_ = std::move(handler);
    ativarBotoes();
}

// Derives the three enabled states from `calculado` and the two handlers. Each way out of
// `atualizar` calls it, because that method clears `calculado` first and the buttons would
// otherwise show the previous state.
void BiomaDialog::ativarBotoes()
{
    const bool calculado = estado_->calculado;
    aplicarBtn_->setEnabled(calculado);
    exportarBtn_->setEnabled(calculado && bool(exportar_));
    baixarBtn_->setEnabled(bool(baixar_));
}

bool BiomaDialog::desenhoDisponivel()
{
    // Only the addresses are compared. The stored drawing is not dereferenced, since it may
    // already have been closed by the host.
    if (estado_->desenho && estado_->host->activeDrawing() == estado_->desenho)
        return true;
    info_->setText(textoDesenhoIndisponivel());
    info_->setStyleSheet(estiloErro());
    return false;
}

// No drawing check is needed here: the choice touches the state and the settings, and `atualizar`
// uses the host for coordinates but not the drawing.
void BiomaDialog::escolherArquivo()
{
    const QString caminho = estado_->host->getOpenFileName(
        this, QStringLiteral("Arquivo do IBGE — Limite dos Biomas 1:250.000 (.zip ou .shp)"),
        QStringLiteral("Limite dos Biomas (*.zip *.shp)"));
    // An empty path means the user cancelled, so the previous file and its result stay as they
    // were.
    if (caminho.isEmpty())
        return;
    estado_->arquivoBiomas = caminho;
    QSettings().setValue(kChaveArquivo, caminho);
    atualizar();
}

void BiomaDialog::escolherLei()
{
    const QString caminho = estado_->host->getOpenFileName(
        this, QStringLiteral("IBGE — Área de Aplicação da Lei nº 11.428/2006 (.zip ou .shp)"),
        QStringLiteral("Área de aplicação da Lei 11.428 (*.zip *.shp)"));
    if (caminho.isEmpty())
        return;
    estado_->arquivoLei = caminho;
    QSettings().setValue(kChaveLei, caminho);
    atualizar();
}

void BiomaDialog::removerLei()
{
    // The refresh that follows sees the empty path, hides the remove button, drops the cached law
    // map and computes the result without a law share.
    estado_->arquivoLei.clear();
    QSettings().remove(kChaveLei);
    atualizar();
}

// Hides the window so the drawing can be clicked, then returns while the pick is still pending.
// One of the two callbacks brings the window back: the first with a new ring, the second after a
// cancel with the old perimeter untouched.
void BiomaDialog::escolherPerimetro()
{
    if (!desenhoDisponivel())
        return;
    hide();
    estado_->host->showMessage(QStringLiteral("Bioma do Imóvel — clique DENTRO do perímetro do imóvel (Esc cancela)"));
    // The host calls back after its own event loops; by then the window may be gone or its
    // drawing no longer the active one.
    QPointer<BiomaDialog> janela(this);
    estado_->desenho->pickClosedPolyline(
        [janela](const ZavriRing& pontos) {
            if (!janela)
                return;
            // Shown before the drawing check, because a failed check reports through the info
            // label and the user must be able to see it.
            janela->show();
            if (!janela->desenhoDisponivel())
                return;
            bool perdeu = false;
            // Unmeasurable vertices go first and the closing one second, so the first and last
            // points compared are ones that remain in the perimeter.
            janela->estado_->perimetro = semFechamento(Geometria::measurablePoints(pontos, &perdeu));
            // A flag turned into 0 or 1, not a count of lost vertices.
            janela->estado_->perimetroDanificado = perdeu ? 1 : 0;
            janela->atualizar();
        },
        [janela] {
            if (janela)
                janela->show();
        });
}

void BiomaDialog::aplicar()
{
    // Checked again at click time, since the drawing may have been switched after the last refresh
    // enabled the button. On failure the window stays open with the reason in the info label.
    if (!estado_->calculado || !desenhoDisponivel())
        return;
    Bioma::aplicar(*estado_, inserir_->isChecked(), bloco_->isEnabled() && bloco_->isChecked());
    close();
}

// Runs in stages that each may stop early: labels, missing inputs, reading, crossing, then table
// and text. A stage that stops leaves its message in the info label and an empty table. The law
// map is optional, so trouble reading it becomes a line of text and does not stop the biomes.
void BiomaDialog::atualizar()
{
    Estado& e = *estado_;

    arquivoLabel_->setText(e.arquivoBiomas.isEmpty()
                               ? QStringLiteral("nenhum arquivo — clique em Baixar do IBGE (só na 1ª vez) ou "
                                                "Escolher... um já baixado")
                               : QFileInfo(e.arquivoBiomas).fileName() +
                                     QStringLiteral("   (guardado para as próximas vezes)"));
    // Enter follows the next useful step: download while there is no biome file, apply once there
    // is one.
    baixarBtn_->setDefault(e.arquivoBiomas.isEmpty());
    if (!e.arquivoBiomas.isEmpty())
        aplicarBtn_->setDefault(true);
    leiLabel_->setText(e.arquivoLei.isEmpty() ? QStringLiteral("não usado") : QFileInfo(e.arquivoLei).fileName());
    removerBtn_->setVisible(!e.arquivoLei.isEmpty());
    if (e.arquivoLei.isEmpty())
        cacheLei_->esquecer();

    // Cleared before anything can return early. `resultado` and the converted maps may still hold
    // the previous run after such a return, so readers must test this flag before using them.
    e.calculado = false;
    tabela_->setRowCount(0);
    // Square metres become hectares by dividing by 10000: 12345678 m² is 1234.5678 ha, which
    // `numero` writes as "1.234,5678".
    if (e.perimetro.size() >= 3)
        perimetroLabel_->setText(QStringLiteral("%1 vértices · %2 ha")
                                     .arg(e.perimetro.size())
                                     .arg(Bioma::numero(Bioma::areaDoImovel(e.perimetro) / 10000.0, 4)));
    else
        perimetroLabel_->setText(QStringLiteral("nenhum perímetro — clique em Escolher › e depois dentro do imóvel"));

    if (e.arquivoBiomas.isEmpty()) {
        info_->setText(QStringLiteral("Falta o arquivo do IBGE com o limite dos biomas."));
        ativarBotoes();
        return;
    }
    if (e.perimetro.size() < 3) {
        info_->clear();
        ativarBotoes();
        return;
    }

    // The margin is in metres on each side: a perimeter from easting 500000 to 501000 gives a box
    // from 498000 to 503000. This keeps biomes just outside the property available for the map
    // pieces drawn around it.
    const QRectF caixa = Bioma::caixaDeInteresse(e.perimetro, 2000);
    // The map files are searched in degrees. A UTM rectangle is slightly turned and curved against
    // the meridians, so all four corners are converted and their extremes taken; two opposite
    // corners could cut off a strip.
    Geometria::Box g;
    for (const QPointF& canto : {caixa.topLeft(), caixa.topRight(), caixa.bottomLeft(), caixa.bottomRight()})
        g.add(e.host->utmToGeographic(canto, e.fuso));
    // Widened by 0.002 degrees, about 220 m of latitude, as room for edges that bow out between
    // the converted corners. QRectF takes a width and a height, hence the subtraction of the
    // widened minimum from the widened maximum.
    const QRectF retangulo(g.x0 - 0.002, g.y0 - 0.002, (g.x1 + 0.002) - (g.x0 - 0.002),
                           (g.y1 + 0.002) - (g.y0 - 0.002));

    // Override cursors stack in Qt, so a return added between this call and the restore would
    // leave the wait cursor on.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    e.leituraBiomas = cacheBiomas_->ler(e.arquivoBiomas, retangulo);
    // Without a law file a blank reading replaces the old one, so no features from a removed map
    // survive in the state.
    e.leituraLei = e.arquivoLei.isEmpty() ? Bioma::Leitura() : cacheLei_->ler(e.arquivoLei, retangulo);
    QGuiApplication::restoreOverrideCursor();

    if (!e.leituraBiomas.mensagemErro.isEmpty()) {
        info_->setText(QStringLiteral("Arquivo do IBGE: ") + e.leituraBiomas.mensagemErro);
        info_->setStyleSheet(estiloErro());
        ativarBotoes();
        return;
    }
    // Undoes the error colour that an earlier failed refresh or drawing check may have left on the
    // label.
    info_->setStyleSheet(estiloNota());

    // An unreadable law map is passed to `cruzar` as null, so `temLei` is not set and the user
    // reads the error instead of a share of zero.
    const bool leiUsavel = !e.arquivoLei.isEmpty() && e.leituraLei.mensagemErro.isEmpty();
    ZavriHost* host = e.host;
    const int fuso = e.fuso;
    const auto paraUtm = [host, fuso](const QPointF& lonLat) { return host->geographicToUtm(lonLat, fuso); };
    // A record the map names with a blank is no biome: it gets no row, no layer and no colour
    // on the figure, and its area is the map's own "sem bioma".
    e.biomasUtm.clear();
    for (const Bioma::Feicao& f : std::as_const(e.leituraBiomas.feicoes))
        if (!f.nome.isEmpty())
            e.biomasUtm.append(f);
    // A copy is converted, so the readings themselves stay in longitude and latitude.
    e.leiUtm = e.leituraLei.feicoes;
    Bioma::converter(e.biomasUtm, paraUtm);
    Bioma::converter(e.leiUtm, paraUtm);
    // Perimeter and maps must both be in metres of the same UTM zone by now; crossing before the
    // two conversions would compare metres with degrees.
    e.resultado = Bioma::cruzar(e.perimetro, e.biomasUtm, leiUsavel ? &e.leiUtm : nullptr);
    // The damage texts are filled in after the crossing because `cruzar` returns a whole new
    // result and would wipe them.
    e.resultado.danoBiomas = Bioma::textoDano(e.leituraBiomas);
    e.resultado.danoLei = leiUsavel ? Bioma::textoDano(e.leituraLei) : QString();
    if (!e.resultado.erro.isEmpty()) {
        // Areas that GEOS could not compute are no result: none is shown or offered.
        info_->setText(QStringLiteral("Bioma do Imóvel: ") + e.resultado.erro);
        info_->setStyleSheet(estiloErro());
        ativarBotoes();
        return;
    }

    // Rows arrive from `cruzar` already sorted by falling area and without biomes that cover less
    // than 1 m².
    for (const Bioma::Linha& linha : e.resultado.linhas) {
        const int r = tabela_->rowCount();
        tabela_->insertRow(r);
        QPixmap amostra(12, 12);
        amostra.fill(linha.cor);
        tabela_->setItem(r, 0, new QTableWidgetItem(QIcon(amostra), linha.nome));
        tabela_->setItem(r, 1, itemNumero(Bioma::numero(linha.hectares, 4)));
        tabela_->setItem(r, 2, itemNumero(Bioma::numero(linha.percentual, 1) + QStringLiteral(" %")));
    }
    // The uncovered remainder is shown as its own row, so the table accounts for the whole
    // property: 7.5 ha of biomes in a 10 ha property leave 2.5 ha, or 25,0 %. `cruzar` sets
    // remainders under 0.0001 ha, which is 1 m², to zero, so rounding noise gets no row.
    if (e.resultado.semBioma > 0) {
        const int r = tabela_->rowCount();
        tabela_->insertRow(r);
        tabela_->setItem(r, 0, new QTableWidgetItem(QStringLiteral("Sem bioma no arquivo")));
        tabela_->setItem(r, 1, itemNumero(Bioma::numero(e.resultado.semBioma, 4)));
        // The lower bound on the divisor keeps a zero property area from dividing by zero.
        tabela_->setItem(r, 2, itemNumero(
                                   Bioma::numero(100.0 * e.resultado.semBioma / std::max(e.resultado.areaImovel, 1e-9), 1) +
                                   QStringLiteral(" %")));
    }

    // The text is built from the bottom up, each later piece being put in front. Read from the top
    // it gives: no biome found, damaged perimeter, damaged law map, damaged biome map, law share
    // or law file error, and the source last.
    QString texto = Bioma::textoFonte(e.leituraBiomas, leiUsavel ? &e.leituraLei : nullptr);
    if (!e.arquivoLei.isEmpty() && !leiUsavel)
        texto = QStringLiteral("Lei 11.428: ") + e.leituraLei.mensagemErro + QLatin1Char('\n') + texto;
    if (e.resultado.temLei)
        texto = QStringLiteral("Dentro da Área de Aplicação da Lei nº 11.428/2006: %1 ha (%2%)\n")
                    .arg(Bioma::numero(e.resultado.leiHa, 4), Bioma::numero(e.resultado.leiPct, 1)) +
                texto;
    // The pairs hold pointers to the texts inside `resultado`; the law map comes second and so
    // ends up above the biome map.
    for (const auto& [dano, qual] : {std::pair{&e.resultado.danoBiomas, QStringLiteral("do IBGE")},
                                     std::pair{&e.resultado.danoLei, QStringLiteral("da Lei 11.428")}})
        if (!dano->isEmpty())
            texto = QStringLiteral("⚠ O arquivo %1 está danificado: %2.\n").arg(qual, *dano) + texto;
    if (e.perimetroDanificado > 0)
        texto = verdantiAvisoDanificados(e.perimetroDanificado) + QLatin1Char('\n') + texto;
    if (e.resultado.linhas.isEmpty())
        texto = QStringLiteral("Nenhum bioma do arquivo cobre o imóvel — confira o fuso do desenho e se o arquivo é o "
                               "do IBGE.\n") +
                texto;
    info_->setText(texto);

    // A property wholly outside the map's biomes still gets the "Sem bioma" row at 100,0 %, yet
    // counts as not computed, so it can be neither applied nor exported.
    e.calculado = !e.resultado.linhas.isEmpty();
    ativarBotoes();
    // A warning or a long source adds lines: the window grows to them rather than cut the table.
    verdantiAjustarAltura(this);
}

namespace Bioma {

// Decomposition splits an accented letter into the base letter and a combining mark, and the marks
// are then skipped. "PERÍMETRO_01" becomes "perimetro_01" and matches; "Novo perímetro" does not,
// because the word must come first.
bool camadaDePerimetro(const QString& camada)
{
    QString chave;
    for (const QChar c : camada.normalized(QString::NormalizationForm_D))
        if (c.category() != QChar::Mark_NonSpacing)
            chave += c;
    return chave.toLower().startsWith(QLatin1String("perimetro"));
}

// One pass over the entities keeps the largest candidate so far together with its damage flag, so
// the flag describes the returned object and not some smaller one that was passed over.
QVector<QPointF> perimetroAutomatico(ZavriDesenho* desenho, bool* danificado)
{
    double melhor = 0;
    QVector<QPointF> escolhido;
    bool escolhidoDanificado = false;
    for (int i = 0; i < desenho->entityCount(); ++i) {
        if (!camadaDePerimetro(desenho->entityLayer(i)))
            continue;
        int perdeu = 0;
        const QVector<QPointF> pontos = semFechamento(verdantiPontos(desenho, i, &perdeu));
        if (pontos.size() < 3)
            continue;
        const double area = areaPoligono(pontos);
        // Starting from 0 with a strict comparison rejects shapes without area and lets the
        // earlier of two equal ones stand.
        if (area > melhor) {
            melhor = area;
            escolhido = pontos;
            escolhidoDanificado = perdeu > 0;
        }
    }
    if (danificado)
        *danificado = escolhidoDanificado;
    return escolhido;
}

}  // namespace Bioma

// Gathers what the window needs before creating it, because the constructor already runs a refresh
// with the zone, paths and perimeter. Returns once the window is shown, and the window then lives
// until it is closed.
void verdantiBiomaImovel(ZavriHost* host)
{
    ZavriDesenho* desenho = host->activeDrawing();
    if (!desenho) {
        host->messageBox(nullptr, kTitulo, QStringLiteral("Abra ou crie um desenho primeiro."));
        return;
    }
    int fuso = host->utmZone();
    // Zero means the host has no zone set. The question proposes 22, and a second zero ends the
    // command without opening anything, since no coordinate could be converted.
    if (fuso == 0) {
        fuso = host->askUtmZone(host->mainWindow(), kTitulo, QStringLiteral("Fuso UTM do desenho:"), 22);
        if (fuso == 0)
            return;
    }

    auto estado = std::make_shared<Estado>();
    estado->host = host;
    estado->desenho = desenho;
    estado->fuso = fuso;
    const QSettings settings;
    estado->arquivoBiomas = settings.value(kChaveArquivo).toString();
    estado->arquivoLei = settings.value(kChaveLei).toString();
    // A remembered file that no longer exists counts as none for this window. The stored setting
    // is left alone, so a path on a drive that is absent now works again once the drive is back.
    for (QString* caminho : {&estado->arquivoBiomas, &estado->arquivoLei})
        if (!caminho->isEmpty() && !QFileInfo::exists(*caminho))
            caminho->clear();
    bool danificado = false;
    estado->perimetro = Bioma::perimetroAutomatico(desenho, &danificado);
    estado->perimetroDanificado = danificado ? 1 : 0;

    const bool temBloco = !desenho->identificationBlock().isEmpty();
    // The window deletes itself on close. The two handlers below can hold it as a raw pointer
    // because they are stored inside it and go away with it.
    auto* janela = new BiomaDialog(estado, temBloco, host->mainWindow());
    janela->setExportar([janela](int tipo) {
        // The drawing is checked at the moment of each export and the answer handed over as a
        // flag; a negative check also puts its message in the info label.
        Bioma::exportarRelatorio(*janela->estado(), janela, tipo, janela->desenhoDisponivel());
    });
    janela->setBaixar([janela] { Bioma::baixarDoIbge(janela); });
    host->showDialog(janela);
}
