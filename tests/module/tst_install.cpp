// What installing the module leaves in a host: the stand-in loads the built plug-in file, calls
// install and is then checked call by call, entry by entry, command by command.
#include "standin/StandinHost.h"
#include "module/VerdantiIcones.h"
#include "module/ZavriHost.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPluginLoader>
#include <QToolBar>
#include <QtTest>

namespace {

// One command the module is expected to register. The texts are UTF-8 bytes and go through
// QString::fromUtf8 before each comparison, as they contain accented letters.
struct Cmd {
    // The aliases in registration order, compared as a whole list, so a changed order fails too.
    QStringList names;
    const char* title;
    const char* description;
    const char* target;  // host operation, or the title of the command function's message box
    // Icon registered immediately before this command, or null when no icon registration comes
    // between this command and the one before it.
    const char* iconBefore;
};

// A command function answers an empty host with this box; a host feature with its own call.
struct NoDrawing {
    // Title and text of the box, compared literally with the arguments of the logged messageBox
    // call.
    const char* title;
    const char* text;
};

// Keyed by the target of a Cmd or Entry. Whether a target has a key here decides which calls
// expectedCalls() returns: eight targets have one, while importShp or satelliteImages, for
// example, do not and count as plain host operations.
const QHash<QString, NoDrawing>& noDrawingBoxes()
{
    static const QHash<QString, NoDrawing> boxes{
        {"verdantiGerarTabela", {"Gerar Tabela", "Abra um desenho primeiro."}},
        {"verdantiExportarUsoSolo", {"Exportar Uso do Solo para SIG", "Abra um desenho primeiro."}},
        {"verdantiInserirApp", {"Inserir APP", "Abra um desenho primeiro."}},
        {"verdantiInserirEstrada", {"Inserir Estrada", "Abra um desenho primeiro."}},
        {"verdantiExportarCar", {"Exportar SHP para o CAR", "Abra um desenho com os polígonos primeiro."}},
        {"verdantiImportarCar", {"Importar CAR", "Abra ou crie um desenho primeiro."}},
        {"verdantiBiomaImovel", {"Bioma do Imóvel", "Abra ou crie um desenho primeiro."}},
        {"verdantiAreaConsolidada", {"Área Consolidada", "Abra um desenho primeiro."}},
    };
    return boxes;
}

// The order is part of the expectation: registrationCalls() walks this list to build the log and
// then compares the host's registry by index. The same list supplies the rows of typedCommands(),
// so a new alias is tested without further changes.
const QList<Cmd>& commands()
{
    static const QList<Cmd> cmds{
        {{"RECORTARRASTER", "RECORTAR", "CLIP", "IMAGEMPERIMETRO"}, "Recortar Raster",
         "Recorta uma imagem (ortomosaico, GeoTIFF ou camada online) pelo perímetro: clique dentro da polilinha "
         "fechada e o Zavrida cria um GeoTIFF novo só com o que está dentro, na resolução original, e já coloca no "
         "desenho.",
         "clipRasterByPerimeter", nullptr},
        {{"APP", "INSERIRAPP"}, "Inserir APP",
         "Pergunta se há nascente (círculo de 50 m, art. 4º IV), desenha o curso d'água pelo eixo e, no Enter, pede "
         "a distância de cada lado (30 m para menos de 10 m; de 10 m pra cima pede a largura do leito e conta da "
         "margem). Une faixas e nascentes num polígono só na camada APP, recortado no Perímetro.",
         "verdantiInserirApp", nullptr},
        {{"EST", "ESTRADA", "INSERIRESTRADA"}, "Inserir Estrada",
         "Desenha o traçado da estrada (pelo eixo ou por uma lateral) e, no Enter, pergunta a largura e se o traçado "
         "é o meio ou a lateral; cria o polígono da estrada na camada Estradas, recortado no Perímetro.",
         "verdantiInserirEstrada", nullptr},
        {{"TABUSO", "TABELAUSO", "USOOCUPACAO", "USOEOCUPACAO"}, "Gerar Tabela",
         "Quadro de uso do solo: Reserva Legal (desenhada × exigida), APP (com/sem vegetação) e Outras Feições, pela "
         "geometria real; Área Real × desenho, resíduo e área restante. Insere no desenho e exporta Excel e PNG.",
         "verdantiGerarTabela", nullptr},
        {{"EXPUSO", "EXPORTARUSO"}, "Exportar Uso do Solo para SIG",
         "Exporta todas as feições da Tabela de Uso e Ocupação de uma vez: GeoPackage (com cores) e/ou SHP em zip, "
         "com área (m², ha) e % de cada polígono.",
         "verdantiExportarUsoSolo", nullptr},
        {{"CAR", "SHPCAR", "EXPORTARCAR"}, "Exportar SHP para o CAR",
         "Zip com .shp/.shx/.dbf/.prj dos polígonos fechados (seleção ou camada), 2D, SIRGAS 2000, com o nome do tema "
         "do CAR; confere sobreposição e cruzamento.",
         "verdantiExportarCar", nullptr},
        {{"IMPORTARCAR", "LERCAR", "RETCAR"}, "Importar CAR",
         "Lê o arquivo do CAR (.ret baixado na Central do Proprietário ou .car do Módulo de Cadastro) e põe cada tema "
         "(imóvel, reserva legal, APP, área consolidada, nascentes...) numa camada \"CAR - ...\" do desenho, no fuso "
         "do desenho. Não salva arquivo. Só nos estados habilitados.",
         "verdantiImportarCar", "carextrair"},
        {{"AC", "CONSOLIDADA", "AREACONSOLIDADA"}, "Área Consolidada",
         "Área consolidada = perímetro menos as camadas marcadas (mata, água...); linhas de curso d'água viram faixa "
         "do leito; só o pedaço clicado ou todos; prévia antes de gravar.",
         "verdantiAreaConsolidada", "consolidada"},
        {{"BIOMA", "BIOMAIMOVEL"}, "Bioma do Imóvel",
         "Cruza o perímetro com o Limite dos Biomas do IBGE (1:250.000): área e % de cada bioma, opcional a Área de "
         "Aplicação da Lei nº 11.428/2006; insere só o pedaço até 2 km em volta, grava o Bioma no Bloco de "
         "Identificação e exporta PDF, Word ou imagem com a fonte.",
         "verdantiBiomaImovel", "bioma"},
        {{"SAT", "SATELITE", "IMAGENSSATELITE"}, "Imagens de Satélite",
         "Busca imagens que cobrem o desenho (CBERS-4A 2 m, Sentinel-2 10 m) ou usa um link salvo e põe a escolhida "
         "atrás do desenho, já no fuso.",
         "satelliteImages", "satelite"},
    };
    return cmds;
}

// One menu entry as it should look and behave. It repeats a target from Cmd where menu and command
// line lead to the same operation, so both routes are held to the same calls.
struct Entry {
    const char* caption;
    const char* objectName;  // "" when the entry has none
    const char* icon;
    // Null makes menuEntries() expect the caption as tooltip.
    const char* toolTip;  // null when the entry has none
    const char* target;   // as in Cmd, or "about"
};

// Menu order. Positions matter elsewhere: menuAndToolbarLayout() puts separators after indexes 4
// and 6 and before 13, and treats index 13 as the one entry missing from the toolbar. Inserting an
// entry means adjusting those numbers and the counts in secondInstallAddsASecondSet().
const QList<Entry>& entries()
{
    static const QList<Entry> list{
        {"Importar GeoTIFF/DEM...", "", "geotiff",
         "Importar GeoTIFF/DEM — ortomosaico de drone, imagem de satélite ou modelo de elevação (DEM: .tif, .asc, "
         ".img, .hgt), já nas coordenadas",
         "importGeoTiff"},
        {"Importar SHP...", "verdantiImportShp", "importshp",
         "Importar SHP (.shp ou .zip) — já no fuso do desenho. Dica: arraste o arquivo pra dentro da janela",
         "importShp"},
        {"Adicionar camada online (WMS / WMTS / XYZ)...", "verdantiOnlineLayer", "onlinelayer",
         "Adicionar camada online — WMS, WMTS ou XYZ, desenhada por baixo, no fuso do desenho", "addOnlineLayer"},
        {"Imagens de Satélite...", "verdantiSatelite", "satelite",
         "Imagens de Satélite — CBERS-4A, Sentinel-2 ou um link salvo, atrás do desenho · SAT", "satelliteImages"},
        {"Recortar Raster (imagem do perímetro)...", "verdantiPerimeterImage", "perimeterimage",
         "Recortar Raster — clique no perímetro (polilinha fechada): cria um GeoTIFF novo só com o que está dentro, "
         "na resolução original · RECORTARRASTER",
         "clipRasterByPerimeter"},
        {"Inserir Estrada", "verdantiInsertRoad", "road",
         "Inserir Estrada — desenhe o traçado (eixo ou lateral), Enter pergunta a largura; polígono na camada "
         "Estradas · EST",
         "verdantiInserirEstrada"},
        {"Inserir APP", "verdantiInsertApp", "appbuffer",
         "Inserir APP — nascente (raio 50 m) e curso d'água (30 m de cada lado), unidos num polígono na camada APP · "
         "APP",
         "verdantiInserirApp"},
        {"Gerar Tabela...", "verdantiUsageTable", "usagetable",
         "Gerar Tabela — Reserva Legal, APP e Outras Feições pela geometria real; Excel, PNG e no desenho · TABUSO",
         "verdantiGerarTabela"},
        {"Exportar Uso do Solo para SIG...", "verdantiExportLandUse", "landuse",
         "Exportar Uso do Solo para SIG — todas as feições de uma vez, GeoPackage com cores ou SHP, com área e % · "
         "EXPUSO",
         "verdantiExportarUsoSolo"},
        {"Exportar SHP para o CAR...", "verdantiExportCar", "carshp",
         "Exportar SHP para o CAR — zip com .shp/.shx/.dbf/.prj, polígonos em SIRGAS 2000", "verdantiExportarCar"},
        {"Importar CAR (.ret/.car)...", "verdantiImportarCar", "carextrair",
         "Importar CAR — lê o .ret (Central do Proprietário) ou o .car e põe cada tema numa camada \"CAR - ...\" do "
         "desenho, sem salvar arquivo. Dica: arraste o .ret/.car para dentro do desenho · IMPORTARCAR",
         "verdantiImportarCar"},
        {"Área Consolidada...", "verdantiAreaConsolidada", "consolidada",
         "Área Consolidada — perímetro menos mata, água e o que você marcar; só o pedaço clicado ou todos, com prévia "
         "· AC",
         "verdantiAreaConsolidada"},
        {"Bioma do Imóvel...", "verdantiBiomaImovel", "bioma",
         "Bioma do Imóvel — IBGE 1:250.000: área e % de cada bioma, camada recortada em volta do imóvel, Bloco de "
         "Identificação e PDF/Word/imagem com a fonte · BIOMA",
         "verdantiBiomaImovel"},
        {"Sobre o Zavrida VERDANTI", "", "infoblock", nullptr, "about"},
    };
    return list;
}

// Holds UTF-8 bytes, so aboutBox() converts it with QString::fromUtf8 before comparing.
const char kAboutText[] =
    "Importar GeoTIFF/DEM e SHP, camada online, imagem do perímetro, Inserir Estrada, Inserir APP, Gerar Tabela (uso "
    "do solo, Reserva Legal e APP), Exportar Uso do Solo para SIG, SHP para o CAR, Importar CAR (.ret/.car) e Bioma "
    "do Imóvel.";

// Builds an expected log line through Standin::Call itself, so the tests do not have to repeat how
// a call and its arguments are written out.
QString text(const QString& op, const QVariantList& args = {}) { return Standin::Call{op, args}.text(); }

// The calls one handler makes on a host with no drawing open.
QStringList expectedCalls(const QString& target)
{
    // A target found in the table yields two calls: verdantiInserirApp gives activeDrawing, then
    // messageBox with null, "Inserir APP" and "Abra um desenho primeiro." A target not in the
    // table, such as importShp, yields one call of that name without arguments.
    const auto it = noDrawingBoxes().constFind(target);
    if (it == noDrawingBoxes().cend())
        return {text(target)};
    return {text(QStringLiteral("activeDrawing")),
            text(QStringLiteral("messageBox"),
                 {QStringLiteral("null"), QString::fromUtf8(it->title), QString::fromUtf8(it->text)})};
}

// The from argument is the number of calls logged before the action under test. Skipping that many
// lines leaves out what install logged.
QStringList callsSince(Standin::Host& host, int from) { return host.log().texts().mid(from); }

// Records how a message box looked when it appeared; the stand-in's driver answers it.
class BoxWatcher : public QObject {
public:
    // The filter sits on the application object and therefore sees the events of every widget,
    // including a box created inside the module that the test has no pointer to. It needs an
    // existing qApp.
    BoxWatcher() { qApp->installEventFilter(this); }
    ~BoxWatcher() override { qApp->removeEventFilter(this); }
    // These fields describe the latest message box shown; a further one overwrites them, which is
    // why seen is checked as well.
    QMessageBox::StandardButtons buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget* parent = nullptr;
    int seen = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The properties are copied at the Show event because the box may be gone by the time the
        // test looks at them.
        if (event->type() == QEvent::Show)
            if (auto* box = qobject_cast<QMessageBox*>(watched)) {
                ++seen;
                buttons = box->standardButtons();
                icon = box->icon();
                parent = box->parentWidget();
            }
        // Returning false passes the event on, so the box still appears and can be answered.
        return false;
    }
};

}  // namespace

Q_DECLARE_METATYPE(VerdantiIcones::Pintor)

class TstInstall : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this once before all tests, and init() and cleanup() around each test function
    // and each of its data rows.
    void initTestCase();
    void init();
    void cleanup();
    void registrationCalls();
    void menuAndToolbarLayout();
    void menuEntries_data();
    void menuEntries();
    void toolbarIconsArePaintedByTheModule_data();
    void toolbarIconsArePaintedByTheModule();
    void typedCommands_data();
    void typedCommands();
    void bufferCommandsStartTheirInput_data();
    void bufferCommandsStartTheirInput();
    void aboutBox();
    void secondInstallAddsASecondSet();

private:
    QMenu* verdantiMenu() const;
    QToolBar* palette() const;

    // VERDANTI_PLUGIN_FILE must be defined by the build as a string literal, since QStringLiteral
    // accepts nothing else.
    QPluginLoader loader_{QStringLiteral(VERDANTI_PLUGIN_FILE)};
    // Not owned. It is the root object of the plug-in, which Qt creates once, so all tests install
    // from the same module object into different hosts.
    ZavriModule* module_ = nullptr;
    std::unique_ptr<Standin::Host> host_;
};

// A failure here stops the whole run, so the other functions can use module_ without checking it.
void TstInstall::initTestCase()
{
    QVERIFY2(loader_.load(), qPrintable(loader_.errorString()));
    // Compares the interface identifier embedded in the plug-in with the one in the header this
    // test was built with.
    QCOMPARE(loader_.metaData().value(QLatin1String("IID")).toString(), QStringLiteral(ZavriModule_iid));
    // The cast gives null when the root object does not implement ZavriModule or when it could not
    // be created.
    module_ = qobject_cast<ZavriModule*>(loader_.instance());
    QVERIFY(module_);
}

// Each row gets a new host with the module already installed and no drawing open. Tests that want
// to see only their own calls must note the log size first.
void TstInstall::init()
{
    host_ = std::make_unique<Standin::Host>();
    module_->install(host_.get());
}

void TstInstall::cleanup()
{
    // An answer left over means that a dialog the test had prepared for never appeared. The check
    // must come before the reset, which destroys the record.
    if (host_)
        QVERIFY2(host_->qtDialogs().unusedAnswers().isEmpty(),
                 qPrintable(host_->qtDialogs().unusedAnswers().join(QLatin1Char('\n'))));
    host_.reset();
}

// Finds the menu by its exact title among the entries of the menu bar and gives null when there is
// none. With several of that title it would return the first.
QMenu* TstInstall::verdantiMenu() const
{
    for (QAction* a : host_->window()->menuBar()->actions())
        if (a->menu() && a->menu()->title() == QLatin1String("Verdanti"))
            return a->menu();
    return nullptr;
}

// Searches by object name rather than title, through all descendants of the window; null when the
// toolbar does not exist.
QToolBar* TstInstall::palette() const
{
    return host_->window()->findChild<QToolBar*>(QStringLiteral("verdantiPalette"));
}

// Rebuilds the complete log of one install and compares it in order, so an extra, missing or moved
// call fails. That makes 36 lines: 5 icons, 10 commands with 4 more icons between them, the menu,
// the toolbar, 14 action icons and the status message.
void TstInstall::registrationCalls()
{
    QStringList want;
    // These five come before any command; the other four icons appear next to their own commands
    // through iconBefore.
    const QStringList firstIcons{"usagetable", "appbuffer", "road", "landuse", "carshp"};
    for (const QString& icon : firstIcons)
        want << text(QStringLiteral("registerIcon"), {icon});
    for (const Cmd& c : commands()) {
        if (c.iconBefore)
            want << text(QStringLiteral("registerIcon"), {QString::fromUtf8(c.iconBefore)});
        want << text(QStringLiteral("registerCommand"),
                     {c.names, QString::fromUtf8(c.title), QString::fromUtf8(c.description)});
    }
    want << text(QStringLiteral("menu"), {QStringLiteral("Verdanti")});
    want << text(QStringLiteral("toolBar"), {QStringLiteral("Verdanti"), QStringLiteral("verdantiPalette")});
    // The action icons follow menu order and come after both containers have been requested, one
    // for each entry including the About entry that has no toolbar button.
    for (const Entry& e : entries())
        want << text(QStringLiteral("setActionIcon"), {QString::fromUtf8(e.caption), QString::fromUtf8(e.icon)});
    want << text(QStringLiteral("showMessage"), {QString::fromUtf8("Zavrida VERDANTI — menu Verdanti disponível.")});

    QCOMPARE(host_->log().texts(), want);
    QCOMPARE(host_->statusMessages(), QStringList{QString::fromUtf8("Zavrida VERDANTI — menu Verdanti disponível.")});
    // The registry holds the names exactly as given, primary first.
    QCOMPARE(host_->commands().size(), commands().size());
    // The size check before the loop keeps the index valid in both lists.
    for (int i = 0; i < commands().size(); ++i)
        QCOMPARE(host_->commands()[i].names, commands()[i].names);
}

void TstInstall::menuAndToolbarLayout()
{
    QMenu* menu = verdantiMenu();
    QVERIFY(menu);
    QToolBar* bar = palette();
    QVERIFY(bar);
    QCOMPARE(bar->windowTitle(), QStringLiteral("Verdanti"));

    // Turns a list of actions into plain texts with "|" for a separator, so one comparison covers
    // captions, order and the position of separators.
    auto shape = [](const QList<QAction*>& actions) {
        QStringList out;
        for (QAction* a : actions)
            out << (a->isSeparator() ? QStringLiteral("|") : a->text());
        return out;
    };
    QStringList menuWant, barWant;
    for (int i = 0; i < entries().size(); ++i) {
        // This separator goes in before the caption is added, because it stands above the About
        // entry. The two further down follow their entry.
        if (i == 13)
            menuWant << QStringLiteral("|");
        menuWant << QString::fromUtf8(entries()[i].caption);
        if (i < 13)
            barWant << QString::fromUtf8(entries()[i].caption);
        // Separators come after the fifth and the seventh entry in both places. The menu thus has
        // 14 captions and 3 separators, the toolbar 13 and 2.
        if (i == 4 || i == 6) {
            menuWant << QStringLiteral("|");
            barWant << QStringLiteral("|");
        }
    }
    QCOMPARE(shape(menu->actions()), menuWant);
    QCOMPARE(shape(bar->actions()), barWant);

    // The toolbar shows the very actions of the menu, not copies.
    QList<QAction*> menuActions, barActions;
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            menuActions << a;
    for (QAction* a : bar->actions())
        if (!a->isSeparator())
            barActions << a;
    // Compares pointers, so equal captions on separate actions would fail. The first 13 leave out
    // the About entry.
    QCOMPARE(barActions, menuActions.mid(0, 13));
}

// The row carries an index because Entry is not registered as a meta-type; the caption serves as
// the row name in the output.
void TstInstall::menuEntries_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < entries().size(); ++i)
        QTest::newRow(entries()[i].caption) << i;
}

void TstInstall::menuEntries()
{
    QFETCH(int, index);
    const Entry& e = entries()[index];
    QMenu* menu = verdantiMenu();
    QVERIFY(menu);
    QList<QAction*> actions;
    // Dropping the separators makes positions in this list match those in entries(). The size
    // comparison that follows must pass before the index is used.
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            actions << a;
    QCOMPARE(actions.size(), entries().size());
    QAction* a = actions[index];

    QCOMPARE(a->text(), QString::fromUtf8(e.caption));
    QCOMPARE(a->objectName(), QString::fromUtf8(e.objectName));
    // The menu owns its actions, and the toolbar only shows them.
    QCOMPARE(a->parent(), menu);
    QCOMPARE(a->property("zavridaIcon").toString(), QString::fromUtf8(e.icon));
    QVERIFY(!a->icon().isNull());
    QVERIFY(!a->isIconVisibleInMenu());
    QVERIFY(!a->isCheckable());
    QVERIFY(a->shortcut().isEmpty());
    QVERIFY(a->isEnabled());
    if (e.toolTip)
        QCOMPARE(a->toolTip(), QString::fromUtf8(e.toolTip));
    else
        QCOMPARE(a->toolTip(), a->text());  // Qt's fallback: no tooltip of its own

    // Triggering this entry opens a modal box, and no answer has been prepared in this test.
    if (QLatin1String(e.target) == QLatin1String("about"))
        return;  // aboutBox() covers it
    // The host has no drawing open at this point, which is the condition expectedCalls() assumes.
    const int before = host_->log().calls().size();
    a->trigger();
    QCOMPARE(callsSince(*host_, before), expectedCalls(QString::fromUtf8(e.target)));
}

// Pairs each registered name with the function that should be behind it, so two icons registered
// under swapped names fail even though both names exist.
void TstInstall::toolbarIconsArePaintedByTheModule_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<VerdantiIcones::Pintor>("paint");
    QTest::newRow("usagetable") << "usagetable" << &VerdantiIcones::usageTable;
    QTest::newRow("appbuffer") << "appbuffer" << &VerdantiIcones::appBuffer;
    QTest::newRow("road") << "road" << &VerdantiIcones::road;
    QTest::newRow("landuse") << "landuse" << &VerdantiIcones::landUse;
    QTest::newRow("carshp") << "carshp" << &VerdantiIcones::carShp;
    QTest::newRow("carextrair") << "carextrair" << &VerdantiIcones::carExtrair;
    QTest::newRow("consolidada") << "consolidada" << &VerdantiIcones::consolidada;
    QTest::newRow("bioma") << "bioma" << &VerdantiIcones::bioma;
    QTest::newRow("satelite") << "satelite" << &VerdantiIcones::satelite;
}

// Each name carries its own picture: the host's rendering of the registered painter equals the
// painter of that icon drawn the same way.
void TstInstall::toolbarIconsArePaintedByTheModule()
{
    QFETCH(QString, name);
    QFETCH(VerdantiIcones::Pintor, paint);
    QVERIFY(host_->hasIcon(name));
    // Two colours are tried so that the host's colour must really reach the painter function; one
    // alone could match by coincidence.
    for (const QColor& c : {QColor(Qt::black), QColor(0xee, 0xee, 0xee)}) {
        QImage want(40, 40, QImage::Format_ARGB32_Premultiplied);
        want.fill(Qt::transparent);
        {
            QPainter p(&want);
            // The pictures are compared exactly, so size, transparent background and antialiasing
            // have to agree with what renderIcon() does. The painter keeps Qt's default pen and
            // brush for the same reason.
            p.setRenderHint(QPainter::Antialiasing);
            paint(p, c);
        }
        // The painter above has gone out of scope by now, so drawing on the image is finished
        // before it is compared.
        QVERIFY(host_->renderIcon(name, c, 40) == want);
    }
}

// Each alias is tried as registered and in lower case, so the lookup has to ignore case. The 29
// aliases give 58 rows.
void TstInstall::typedCommands_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("target");
    for (const Cmd& c : commands())
        for (const QString& n : c.names) {
            QTest::newRow(qPrintable(n)) << n << QString::fromUtf8(c.target);
            QTest::newRow(qPrintable(n.toLower())) << n.toLower() << QString::fromUtf8(c.target);
        }
}

void TstInstall::typedCommands()
{
    QFETCH(QString, typed);
    QFETCH(QString, target);
    const int before = host_->log().calls().size();
    QVERIFY(host_->runCommand(typed));
    // The comparison is exact, so with no drawing open a command may log nothing beyond the
    // expected calls.
    QCOMPARE(callsSince(*host_, before), expectedCalls(target));
}

// The second column also selects the branch of the test: a question to be answered or a trace left
// waiting.
void TstInstall::bufferCommandsStartTheirInput_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("last");  // the last call the command makes before waiting for the user
    QTest::newRow("APP") << "APP" << "askYesNoCancel";
    QTest::newRow("INSERIRAPP") << "INSERIRAPP" << "askYesNoCancel";
    QTest::newRow("EST") << "EST" << "inputPolyline";
    QTest::newRow("ESTRADA") << "ESTRADA" << "inputPolyline";
}

// The APP and road commands are the real ones: they ask their question or start the trace.
void TstInstall::bufferCommandsStartTheirInput()
{
    QFETCH(QString, typed);
    QFETCH(QString, last);
    // With a drawing open the commands get past the "no drawing" box that typedCommands() covers.
    host_->openDrawing();
    // The answer has to be in place before the command runs, because the question is asked during
    // runCommand().
    if (last == "askYesNoCancel")
        host_->answerYesNoCancel(QMessageBox::Cancel);
    QVERIFY(host_->runCommand(typed));
    if (last == "askYesNoCancel") {
        QCOMPARE(host_->prompts().size(), 1);
        QCOMPARE(host_->prompts()[0].title, QStringLiteral("Inserir APP"));
        // The status message from install is still in the list, so only the last one is compared.
        QCOMPARE(host_->statusMessages().last(), QStringLiteral("Inserir APP: cancelado."));
    } else {
        // runCommand() has returned while the trace is still open: the command waits for the
        // user's points instead of blocking. The layer must already exist at this stage, before
        // any point is given.
        QVERIFY(host_->drawing()->inputPolylinePending());
        QVERIFY(host_->drawing()->layer("Estradas"));
        // Ends the pending trace so that it is not still open when cleanup() destroys the host.
        host_->drawing()->cancelInputPolyline();
    }
    // Searches the log from the beginning and holds for both branches, after the cancelled
    // question as well as after the cancelled trace.
    QVERIFY(!host_->log().ops().contains("endCommand"));
}

void TstInstall::aboutBox()
{
    QMenu* menu = verdantiMenu();
    QVERIFY(menu);
    QAction* about = menu->actions().constLast();
    QCOMPARE(about->text(), QStringLiteral("Sobre o Zavrida VERDANTI"));

    // Watcher and answer must both be ready before the trigger, which does not return until the
    // box has been answered.
    BoxWatcher watcher;
    host_->qtDialogs().answerMessageBox(QMessageBox::Ok);
    const int before = host_->log().calls().size();
    about->trigger();  // returns once the box is closed

    // The handler asks the host only for its main window. The box itself is a Qt dialog, so no
    // messageBox call may appear in the log.
    QCOMPARE(callsSince(*host_, before), QStringList{text(QStringLiteral("mainWindow"))});
    QCOMPARE(watcher.seen, 1);
    // The cast gives both arguments the same pointer type, which QCOMPARE requires.
    QCOMPARE(watcher.parent, static_cast<QWidget*>(host_->window()));
    QCOMPARE(watcher.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(watcher.icon, QMessageBox::Information);
    QCOMPARE(host_->qtDialogs().seen().size(), 1);
    const Standin::SeenDialog& seen = host_->qtDialogs().seen().first();
    QCOMPARE(seen.title, QStringLiteral("Zavrida VERDANTI"));
    QCOMPARE(seen.text, QString::fromUtf8(kAboutText));
    QCOMPARE(seen.answer, QStringLiteral("Ok"));
}

// Installing twice into one host doubles the contents but not the containers: 34 menu actions, 30
// toolbar actions and 20 commands, in one menu and one toolbar. The host is expected to hand back
// the existing menu and toolbar when the same names are requested again.
void TstInstall::secondInstallAddsASecondSet()
{
    module_->install(host_.get());
    QCOMPARE(verdantiMenu()->actions().size(), 2 * (14 + 3));
    QCOMPARE(palette()->actions().size(), 2 * (13 + 2));
    QCOMPARE(host_->commands().size(), 2 * commands().size());
    QCOMPARE(host_->window()->findChildren<QToolBar*>().size(), 1);
}

QTEST_MAIN(TstInstall)
#include "tst_install.moc"
