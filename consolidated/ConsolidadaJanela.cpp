// Área Consolidada: the window that stays open beside the drawing, where the user says which
// layer is the perimeter, which layers are taken away and how wide their open lines become,
// and then previews the pieces. Object counts are taken once at opening and reused by every
// table fill; only Prévia walks the drawing again.
#include "ConsolidadaJanela.h"

#include "landuse/UsageTable.h"
#include "module/PluginTema.h"
#include "module/VerdantiComandos.h"
#include "module/VerdantiInterno.h"

#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace ConsolidadaJanela {

namespace {

const QString kTitulo = QStringLiteral("Área Consolidada");
// Prefix of all the settings keys here. Per-layer keys add "tirar/" or "largura/" and then the
// layer name, so a choice is remembered by layer name, not by drawing.
const QString kChave = QStringLiteral("Verdanti/consolidada/");

QString chave(const char* nome)
{
    return kChave + QLatin1String(nome);
}

// A plain, case-sensitive substring test: a short word also matches inside a longer name. The
// words are in lower case without accents, so callers pass the text through UsageTable::normalize
// first.
bool contemAlguma(const QString& chave, std::initializer_list<const char*> palavras)
{
    for (const char* p : palavras)
        if (chave.contains(QLatin1String(p)))
            return true;
    return false;
}

// Without a stored choice: layers whose names speak of vegetation or water are taken away.
bool tirarPorNome(const QString& camada)
{
    return contemAlguma(UsageTable::normalize(camada),
                        {"vegeta", "nativa", "mata", "floresta", "corpo", "curso", "agua", "rio", "lago", "represa",
                         "acude", "brejo", "varzea", "hidrograf", "nascente", "remanescente"});
}

// The width proposed, in metres, when none is stored for the layer. 0 means its open lines are
// ignored; a name holding "hidrograf" starts at 2.0, a strip reaching 1 m to each side of the
// line.
double larguraPorNome(const QString& camada)
{
    return contemAlguma(UsageTable::normalize(camada), {"curso", "rio", "hidrograf", "corrego"}) ? 2.0 : 0.0;
}

// Rebuilds the rows from the counts taken at opening, each row starting from its stored choice or,
// without one, from what the layer's name suggests. It reads the perimeter and destination boxes,
// so both must exist before the first call.
void preencherTabela(const Estado& e)
{
    QSettings s = verdantiSettings();
    QTableWidget* t = e.tabela;
    // Looked up at every fill, so a theme switched since the window opened shows in the next.
    t->setStyleSheet(PluginTema::estiloTabela() + PluginTema::estiloMarcasTabela());
    // Dropping the rows also deletes their items and spin boxes, so no pointer to them may be kept
    // across a fill.
    t->setRowCount(0);
    for (const QString& camada : e.camadas) {
        // The perimeter cannot be taken away from itself, and the destination may hold pieces
        // written by an earlier Gerar, which would otherwise be subtracted from the new result.
        if (camada == e.perimetro->currentText() || camada == e.destino->currentText())
            continue;
        const int fechados = e.fechadosPorCamada.value(camada);
        const int abertos = e.abertosPorCamada.value(camada);
        if (fechados == 0 && abertos == 0)
            continue;
        const int r = t->rowCount();
        t->insertRow(r);
        auto* nome = new QTableWidgetItem(camada);
        // Left without the editable flag because the cell text is read back as the layer name,
        // both to match objects in previa and to build the settings key.
        nome->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        // A stored choice wins over the name, including a stored "no": a layer called "mata" that
        // was unticked before stays unticked.
        const bool tirar = s.value(kChave + QStringLiteral("tirar/") + camada, tirarPorNome(camada)).toBool();
        nome->setCheckState(tirar ? Qt::Checked : Qt::Unchecked);
        t->setItem(r, 0, nome);
        auto* objetos = new QTableWidgetItem(
            QStringLiteral("%1 polígono(s) · %2 linha(s)").arg(QString::number(fechados), QString::number(abertos)));
        objetos->setFlags(Qt::ItemIsEnabled);
        t->setItem(r, 1, objetos);
        auto* largura = new VerdantiNumero;
        largura->setObjectName(QStringLiteral("consolidadaLargura_") + camada);
        largura->setRange(0, 200);
        largura->setDecimals(2);
        largura->setSuffix(QStringLiteral(" m"));
        // Shown in place of the number at the minimum of the range, 0, the value for which previa
        // skips the layer's open lines.
        largura->setSpecialValueText(QStringLiteral("— (ignora linhas)"));
        largura->setToolTip(QStringLiteral("Linha aberta (ex.: curso d'água desenhado em linha) vira uma faixa com esta "
                                           "largura (leito), que sai da área consolidada"));
        largura->setValue(s.value(kChave + QStringLiteral("largura/") + camada, larguraPorNome(camada)).toDouble());
        // Without open lines the width has no effect, so it cannot be edited; its value is still
        // read and saved with the others.
        largura->setEnabled(abertos > 0);
        t->setCellWidget(r, 2, largura);
    }
    t->resizeColumnToContents(1);
    // The spin boxes are cell widgets, which the header does not measure: the column takes the
    // widest of them and its own title, so neither "— (ignora linhas)" nor the title is cut.
    int largura = t->horizontalHeader()->sectionSizeHint(2);
    for (int r = 0; r < t->rowCount(); ++r)
        if (const QWidget* w = t->cellWidget(r, 2))
            largura = std::max(largura, w->sizeHint().width());
    t->horizontalHeader()->resizeSection(2, largura);
}

// Saves the choices, sorts the drawing's objects into perimeter rings, rings to subtract and lines
// to widen, and has Consolidada::calcular cut the pieces. The result is shown at once or held
// until the user clicks inside one piece. It takes the shared pointer because the click callbacks
// run after it has returned.
void previa(const std::shared_ptr<Estado>& estado)
{
    Estado& e = *estado;
    salvarAjustes(e);
    const QString perimetro = e.perimetro->currentText();
    // The box lists just the layers with a closed object, so it is empty when the drawing had none
    // at opening.
    if (perimetro.isEmpty()) {
        e.info->setText(QStringLiteral("Não há polígono fechado para usar como perímetro."));
        return;
    }
    if (!desenhoAtivo(e))
        return;
    // Serves as both the set of ticked layers and their strip widths. A ticked layer with width 0
    // is still a key, so its closed rings are subtracted while its open lines are passed over.
    QHash<QString, double> larguraPorCamada;
    for (int r = 0; r < e.tabela->rowCount(); ++r) {
        const QTableWidgetItem* nome = e.tabela->item(r, 0);
        if (nome->checkState() != Qt::Checked)
            continue;
        const auto* largura = qobject_cast<const QDoubleSpinBox*>(e.tabela->cellWidget(r, 2));
        larguraPorCamada.insert(nome->text(), largura ? largura->value() : 0.0);
    }

    QVector<Consolidada::Ring> aneisPerimetro, tirar;
    QVector<Consolidada::Linha> linhas;
    ZavriDesenho* d = e.desenho;
    // The count belongs to one Prévia; without the reset, the warning would add up objects from
    // earlier runs.
    e.danificados = 0;
    const int n = d->entityCount();
    for (int i = 0; i < n; ++i) {
        const QString camada = d->entityLayer(i);
        const bool ePerimetro = camada == perimetro;
        // Skipped before its vertices are read, so damaged objects on layers that play no part do
        // not raise the warning.
        if (!ePerimetro && !larguraPorCamada.contains(camada))
            continue;
        const ZavriRing pontos = verdantiPontos(d, i, &e.danificados);
        const bool fechado = Consolidada::fechado(pontos);
        // The perimeter test comes first, and an open line on that layer is dropped: it encloses
        // nothing and is never widened.
        if (ePerimetro) {
            if (fechado)
                aneisPerimetro.append(pontos);
        } else if (fechado) {
            tirar.append(pontos);
        } else if (larguraPorCamada.value(camada) > 0) {
            linhas.append(Consolidada::Linha{pontos, larguraPorCamada.value(camada)});
        }
    }

    QString erro;
    const QVector<Consolidada::Pedaco> pedacos =
        Consolidada::calcular(aneisPerimetro, tirar, linhas, e.minimo->value(), &erro);
    // calcular sets the text just on failure, which tells a failed computation from a valid empty
    // result. mostrar goes first because it clears the highlight, disables Gerar and writes its
    // own "nothing found" message, which the reason then replaces.
    if (!erro.isEmpty()) {
        mostrar(e, {}, false);
        e.info->setText(erro.toHtmlEscaped());
        return;
    }
    // An empty result is shown directly even in single-piece mode, since there would be nothing to
    // click.
    if (e.todos->isChecked() || pedacos.isEmpty()) {
        mostrar(e, pedacos, e.todos->isChecked());
        return;
    }
    // Hidden, not closed: closing would delete the window, while both callbacks below need to
    // bring it back.
    e.janela->hide();
    e.host->showMessage(QStringLiteral("Área Consolidada — clique dentro do pedaço (ex.: o talhão); Esc volta"));
    // The callbacks hold their own copy of the pieces. The state's list, which Gerar writes,
    // changes when escolherNoClique hands the clicked piece to mostrar.
    d->pickPoint([estado, pedacos](const QPointF& ponto) { escolherNoClique(estado, pedacos, ponto); },
                 [estado]() { cancelarClique(estado); });
}

}  // namespace

// Compares the two pointers without following the stored one, so the test works even after that
// drawing has been closed. Callers run it before they touch e.desenho.
bool desenhoAtivo(Estado& e)
{
    if (e.host->activeDrawing() == e.desenho)
        return true;
    // Pieces of a drawing that is gone can no longer be written: Gerar goes with them.
    e.pedacos->clear();
    // With the window deleted, the button and label pointers below would dangle. The piece list is
    // not a widget and can be emptied before this test.
    if (!e.janela)
        return false;
    e.gerar->setEnabled(false);
    e.info->setText(QStringLiteral("O desenho desta janela não é mais o desenho ativo. Feche a janela e abra a "
                                   "Área Consolidada de novo no desenho em que vai trabalhar."));
    return false;
}

// Writes the layers that have a row now; one left out of the table, such as the current perimeter,
// keeps what was stored for it. It reads the widgets, so the window must still exist.
void salvarAjustes(const Estado& e)
{
    QSettings s = verdantiSettings();
    s.setValue(chave("perimetro"), e.perimetro->currentText());
    s.setValue(chave("destino"), e.destino->currentText());
    s.setValue(chave("minimo"), e.minimo->value());
    s.setValue(chave("todos"), e.todos->isChecked());
    for (int r = 0; r < e.tabela->rowCount(); ++r) {
        const QTableWidgetItem* nome = e.tabela->item(r, 0);
        s.setValue(kChave + QStringLiteral("tirar/") + nome->text(), nome->checkState() == Qt::Checked);
        if (const auto* largura = qobject_cast<const QDoubleSpinBox*>(e.tabela->cellWidget(r, 2)))
            s.setValue(kChave + QStringLiteral("largura/") + nome->text(), largura->value());
    }
}

}  // namespace ConsolidadaJanela

// Counts the objects per layer, builds the window with the last choices, connects the handlers and
// returns with the window open. Each call makes a window with a state of its own, tied to the
// drawing active at that moment.
void verdantiAreaConsolidada(ZavriHost* host)
{
    using namespace ConsolidadaJanela;
    ZavriDesenho* desenho = host->activeDrawing();
    if (!desenho) {
        host->messageBox(nullptr, kTitulo, QStringLiteral("Abra um desenho primeiro."));
        return;
    }
    // Outlives this function through the copies held by the connected handlers. Those connections
    // go with the window, which releases the state unless a pending click callback still holds it.
    auto estado = std::make_shared<Estado>();
    Estado& e = *estado;
    e.host = host;
    e.desenho = desenho;
    e.camadas = desenho->layerNames();
    const int n = desenho->entityCount();
    for (int i = 0; i < n; ++i) {
        // Judged on the vertices Prévia will read, so a damaged closing vertex does not turn the
        // perimeter into a line.
        const bool fechado = Consolidada::fechado(verdantiPontos(desenho, i));
        // An object adds to exactly one of the two counts; a layer seen for the first time starts
        // from 0.
        QHash<QString, int>& contagem = fechado ? e.fechadosPorCamada : e.abertosPorCamada;
        ++contagem[desenho->entityLayer(i)];
    }

    QSettings s = verdantiSettings();
    auto* janela = new QDialog(host->mainWindow());
    e.janela = janela;
    janela->setObjectName(QStringLiteral("verdantiConsolidadaDialog"));
    janela->setAttribute(Qt::WA_DeleteOnClose);
    janela->setWindowTitle(QStringLiteral("Área Consolidada — Verdanti"));
    auto* layout = new QVBoxLayout(janela);
    auto* intro = new QLabel(QStringLiteral(
        "Área consolidada = <b>Perímetro</b> − camadas marcadas abaixo (o que <b>não</b> é consolidado: mata, "
        "água...). Não segue linhas: vão aberto (estrada entre duas matas) não atrapalha."));
    intro->setWordWrap(true);
    layout->addWidget(intro);

    e.perimetro = new QComboBox;
    e.perimetro->setObjectName(QStringLiteral("consolidadaPerimetro"));
    // A perimeter has to be a ring: a layer with three open lines and no closed object is not
    // offered.
    for (const QString& camada : e.camadas)
        if (e.fechadosPorCamada.value(camada) >= 1)
            e.perimetro->addItem(camada);
    const QString salvo = s.value(chave("perimetro")).toString();
    int atual = e.perimetro->findText(salvo, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // Runs just when the stored layer is not in the list, and stops at the first name containing
    // "perim". If that fails too, the box keeps its first entry.
    for (int i = 0; atual < 0 && i < e.perimetro->count(); ++i)
        if (UsageTable::normalize(e.perimetro->itemText(i)).contains(QLatin1String("perim")))
            atual = i;
    if (atual >= 0)
        e.perimetro->setCurrentIndex(atual);

    e.destino = new QComboBox;
    e.destino->setObjectName(QStringLiteral("consolidadaDestino"));
    // Lets the user type a layer that does not exist yet; gerar passes the name to addLayer before
    // writing.
    e.destino->setEditable(true);
    e.destino->addItems(e.camadas);
    e.destino->setCurrentText(s.value(chave("destino"), QStringLiteral("Area_Consolidada")).toString());

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Perímetro do imóvel:"), e.perimetro);
    form->addRow(QStringLiteral("Gravar na camada:"), e.destino);
    layout->addLayout(form);
    layout->addWidget(new QLabel(QStringLiteral("<b>Tirar do perímetro</b> (o que não é consolidado):")));

    e.tabela = new QTableWidget(0, 3);
    e.tabela->setObjectName(QStringLiteral("consolidadaCamadas"));
    e.tabela->setHorizontalHeaderLabels(
        {QStringLiteral("Camada"), QStringLiteral("Objetos"), QStringLiteral("Linha aberta vira faixa de")});
    e.tabela->verticalHeader()->hide();
    e.tabela->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    e.tabela->setSelectionMode(QAbstractItemView::NoSelection);
    e.tabela->setMinimumHeight(180);
    layout->addWidget(e.tabela, 1);
    // Has to follow both boxes, whose texts decide which layers are left out, and needs none of
    // the widgets created below.
    preencherTabela(e);

    auto* linhaOpcoes = new QHBoxLayout;
    linhaOpcoes->addWidget(new QLabel(QStringLiteral("Ignorar pedaços menores que")));
    e.minimo = new VerdantiNumero;
    e.minimo->setObjectName(QStringLiteral("consolidadaMinimo"));
    e.minimo->setRange(0, 1000000);
    e.minimo->setDecimals(0);
    e.minimo->setSuffix(QStringLiteral(" m²"));
    e.minimo->setToolTip(QStringLiteral("Pedaços menores que isto são sobras de desenho e ficam de fora"));
    // The default leaves out pieces under 100 m², that is 0.01 ha. At 0 there is no user threshold
    // and calcular drops just pieces of at most 1e-6 m².
    e.minimo->setValue(s.value(chave("minimo"), 100.0).toDouble());
    linhaOpcoes->addWidget(e.minimo);
    linhaOpcoes->addSpacing(18);
    // Both radio buttons get the window as parent at once: Qt makes buttons exclusive among
    // siblings, and one is checked before the layout is attached.
    e.soClique = new QRadioButton(QStringLiteral("Só o pedaço onde eu clicar"), janela);
    e.soClique->setObjectName(QStringLiteral("consolidadaSoClique"));
    e.todos = new QRadioButton(QStringLiteral("Todos os pedaços"), janela);
    e.todos->setObjectName(QStringLiteral("consolidadaTodos"));
    (s.value(chave("todos"), false).toBool() ? e.todos : e.soClique)->setChecked(true);
    linhaOpcoes->addWidget(e.soClique);
    linhaOpcoes->addWidget(e.todos);
    linhaOpcoes->addStretch();
    layout->addLayout(linhaOpcoes);

    e.info = new QLabel(QStringLiteral("Escolha e clique em Prévia."));
    e.info->setObjectName(QStringLiteral("consolidadaInfo"));
    e.info->setWordWrap(true);
    // Layer names are the user's own words and go into this text escaped.
    e.info->setTextFormat(Qt::RichText);
    layout->addWidget(e.info);

    auto* botoes = new QHBoxLayout;
    botoes->addStretch();
    auto* botaoPrevia = new QPushButton(QStringLiteral("Prévia"));
    botaoPrevia->setObjectName(QStringLiteral("consolidadaPrevia"));
    e.gerar = new QPushButton(QStringLiteral("Gerar"));
    e.gerar->setObjectName(QStringLiteral("consolidadaGerar"));
    // Enabled by mostrar once there are pieces to write.
    e.gerar->setEnabled(false);
    auto* fechar = new QPushButton(QStringLiteral("Fechar"));
    botoes->addWidget(botaoPrevia);
    botoes->addWidget(e.gerar);
    botoes->addWidget(fechar);
    layout->addLayout(botoes);
    janela->resize(620, 520);

    // Connected after the box is filled and set, so building the window does not trigger it.
    // Pieces already shown belong to the previous perimeter, so Gerar is disabled and the
    // highlight removed until the next Prévia.
    QObject::connect(e.perimetro, &QComboBox::currentTextChanged, janela, [estado]() {
        preencherTabela(*estado);
        estado->gerar->setEnabled(false);
        if (desenhoAtivo(*estado))
            estado->desenho->clearPreview();
    });
    QObject::connect(botaoPrevia, &QPushButton::clicked, janela, [estado]() { previa(estado); });
    QObject::connect(e.gerar, &QPushButton::clicked, janela, [estado]() { gerar(*estado); });
    QObject::connect(fechar, &QPushButton::clicked, janela, &QDialog::close);
    // Reached from Fechar, Esc and the title bar alike, since closing a QDialog ends in reject.
    QObject::connect(janela, &QDialog::finished, janela, [estado]() {
        // A window left open over a drawing that was closed must not touch it.
        if (estado->host->activeDrawing() == estado->desenho)
            estado->desenho->clearPreview();
    });
    // Not modal: the user can go on working in the drawing, which is why the handlers check again
    // that it is still the active one.
    janela->show();
}
