/*
 * Hands the Verdanti tools to the host in a single install() pass driven by constant tables of
 * icons, commands and menu entries. Icons and commands go first and the menu and toolbar are
 * filled afterwards, so an entry that names an icon from these tables refers to one already handed
 * over. A typed command and a clicked entry end in the same kind of plain function taking the
 * host, and the lambdas that call it hold nothing but the host pointer and the function pointer.
 * The host must therefore outlive the registered handlers.
 */
#include "VerdantiModule.h"

#include "VerdantiComandos.h"
#include "VerdantiIcones.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QToolBar>

namespace {

using Alvo = void (*)(ZavriHost*);

// The host's own features, in the shape of a command function.
void importGeoTiff(ZavriHost* host) { host->importGeoTiff(); }
void importShp(ZavriHost* host) { host->importShp(); }
void onlineLayer(ZavriHost* host) { host->addOnlineLayer(); }
void satellite(ZavriHost* host) { host->satelliteImages(); }
void clipRaster(ZavriHost* host) { host->clipRasterByPerimeter(); }

// An icon name with the function that paints it. A null nome stands for "no icon"; install() tests
// it before registering, so pintar is not used in that case.
struct Icone {
    const char* nome;
    VerdantiIcones::Pintor pintar;
};

// A command as install() registers it. Four slots is the limit for the primary name plus its
// aliases, and RECORTARRASTER and TABUSO fill all of them, so code that reads nomes must stop at
// the end of the array and not search for a closing null.
struct Comando {
    const char* nomes[4];  // primary name first, then the aliases; unused slots are null
    const char* titulo;
    const char* descricao;
    Alvo alvo;
    Icone iconeAntes;  // registered just before the command, where it has one
};

// One item of the menu and the toolbar; its place in kEntradas is its place on screen. It is tied
// to a command merely by naming the same alvo, so a title or target changed in kComandos has to be
// changed here as well.
struct Entrada {
    const char* legenda;
    const char* objeto;  // null: the entry has no object name
    const char* icone;
    const char* dica;
    Alvo alvo;
};

// Source files are UTF-8 (MSVC builds with /utf-8).
QString u8(const char* s) { return QString::fromUtf8(s); }

// These are registered before the first command. The others, carextrair, consolidada, bioma and
// satelite, travel with their commands through iconeAntes.
const Icone kIconesIniciais[] = {
    {"usagetable", &VerdantiIcones::usageTable}, {"appbuffer", &VerdantiIcones::appBuffer},
    {"road", &VerdantiIcones::road},             {"landuse", &VerdantiIcones::landUse},
    {"carshp", &VerdantiIcones::carShp},
};

// Registered in this order. A row ending in {nullptr, nullptr} brings no icon of its own. The
// satelite icon comes with the last row although its menu entry is the fourth: that works because
// the whole table is processed before the first entry is added.
const Comando kComandos[] = {
    {{"RECORTARRASTER", "RECORTAR", "CLIP", "IMAGEMPERIMETRO"},
     "Recortar Raster",
     "Recorta uma imagem (ortomosaico, GeoTIFF ou camada online) pelo perímetro: clique dentro da polilinha fechada e o Zavrida cria um GeoTIFF novo só com o que está dentro, na resolução original, e já coloca no desenho.",
     &clipRaster,
     {nullptr, nullptr}},
    {{"APP", "INSERIRAPP"},
     "Inserir APP",
     "Pergunta se há nascente (círculo de 50 m, art. 4º IV), desenha o curso d'água pelo eixo e, no Enter, pede a distância de cada lado (30 m para menos de 10 m; de 10 m pra cima pede a largura do leito e conta da margem). Une faixas e nascentes num polígono só na camada APP, recortado no Perímetro.",
     &verdantiInserirApp,
     {nullptr, nullptr}},
    {{"EST", "ESTRADA", "INSERIRESTRADA"},
     "Inserir Estrada",
     "Desenha o traçado da estrada (pelo eixo ou por uma lateral) e, no Enter, pergunta a largura e se o traçado é o meio ou a lateral; cria o polígono da estrada na camada Estradas, recortado no Perímetro.",
     &verdantiInserirEstrada,
     {nullptr, nullptr}},
    {{"TABUSO", "TABELAUSO", "USOOCUPACAO", "USOEOCUPACAO"},
     "Gerar Tabela",
     "Quadro de uso do solo: Reserva Legal (desenhada × exigida), APP (com/sem vegetação) e Outras Feições, pela geometria real; Área Real × desenho, resíduo e área restante. Insere no desenho e exporta Excel e PNG.",
     &verdantiGerarTabela,
     {nullptr, nullptr}},
    {{"EXPUSO", "EXPORTARUSO"},
     "Exportar Uso do Solo para SIG",
     "Exporta todas as feições da Tabela de Uso e Ocupação de uma vez: GeoPackage (com cores) e/ou SHP em zip, com área (m², ha) e % de cada polígono.",
     &verdantiExportarUsoSolo,
     {nullptr, nullptr}},
    {{"CAR", "SHPCAR", "EXPORTARCAR"},
     "Exportar SHP para o CAR",
     "Zip com .shp/.shx/.dbf/.prj dos polígonos fechados (seleção ou camada), 2D, SIRGAS 2000, com o nome do tema do CAR; confere sobreposição e cruzamento.",
     &verdantiExportarCar,
     {nullptr, nullptr}},
    {{"IMPORTARCAR", "LERCAR", "RETCAR"},
     "Importar CAR",
     "Lê o arquivo do CAR (.ret baixado na Central do Proprietário ou .car do Módulo de Cadastro) e põe cada tema (imóvel, reserva legal, APP, área consolidada, nascentes...) numa camada \"CAR - ...\" do desenho, no fuso do desenho. Não salva arquivo. Só nos estados habilitados.",
     &verdantiImportarCar,
     {"carextrair", &VerdantiIcones::carExtrair}},
    {{"AC", "CONSOLIDADA", "AREACONSOLIDADA"},
     "Área Consolidada",
     "Área consolidada = perímetro menos as camadas marcadas (mata, água...); linhas de curso d'água viram faixa do leito; só o pedaço clicado ou todos; prévia antes de gravar.",
     &verdantiAreaConsolidada,
     {"consolidada", &VerdantiIcones::consolidada}},
    {{"BIOMA", "BIOMAIMOVEL"},
     "Bioma do Imóvel",
     "Cruza o perímetro com o Limite dos Biomas do IBGE (1:250.000): área e % de cada bioma, opcional a Área de Aplicação da Lei nº 11.428/2006; insere só o pedaço até 2 km em volta, grava o Bioma no Bloco de Identificação e exporta PDF, Word ou imagem com a fonte.",
     &verdantiBiomaImovel,
     {"bioma", &VerdantiIcones::bioma}},
    {{"SAT", "SATELITE", "IMAGENSSATELITE"},
     "Imagens de Satélite",
     "Busca imagens que cobrem o desenho (CBERS-4A 2 m, Sentinel-2 10 m) ou usa um link salvo e põe a escolhida atrás do desenho, já no fuso.",
     &satellite,
     {"satelite", &VerdantiIcones::satelite}},
};

// The order carries meaning: install() counts the entries to place its separators, after the fifth
// and after the seventh. A row inserted above either point shifts the groups unless those counts
// change too. GeoTIFF, SHP and online layer have no row in kComandos, so this module offers them
// as entries without a typed command.
const Entrada kEntradas[] = {
    {"Importar GeoTIFF/DEM...", nullptr, "geotiff",
     "Importar GeoTIFF/DEM — ortomosaico de drone, imagem de satélite ou modelo de elevação (DEM: .tif, .asc, .img, .hgt), já nas coordenadas",
     &importGeoTiff},
    {"Importar SHP...", "verdantiImportShp", "importshp",
     "Importar SHP (.shp ou .zip) — já no fuso do desenho. Dica: arraste o arquivo pra dentro da janela",
     &importShp},
    {"Adicionar camada online (WMS / WMTS / XYZ)...", "verdantiOnlineLayer", "onlinelayer",
     "Adicionar camada online — WMS, WMTS ou XYZ, desenhada por baixo, no fuso do desenho",
     &onlineLayer},
    {"Imagens de Satélite...", "verdantiSatelite", "satelite",
     "Imagens de Satélite — CBERS-4A, Sentinel-2 ou um link salvo, atrás do desenho · SAT",
     &satellite},
    {"Recortar Raster (imagem do perímetro)...", "verdantiPerimeterImage", "perimeterimage",
     "Recortar Raster — clique no perímetro (polilinha fechada): cria um GeoTIFF novo só com o que está dentro, na resolução original · RECORTARRASTER",
     &clipRaster},
    {"Inserir Estrada", "verdantiInsertRoad", "road",
     "Inserir Estrada — desenhe o traçado (eixo ou lateral), Enter pergunta a largura; polígono na camada Estradas · EST",
     &verdantiInserirEstrada},
    {"Inserir APP", "verdantiInsertApp", "appbuffer",
     "Inserir APP — nascente (raio 50 m) e curso d'água (30 m de cada lado), unidos num polígono na camada APP · APP",
     &verdantiInserirApp},
    {"Gerar Tabela...", "verdantiUsageTable", "usagetable",
     "Gerar Tabela — Reserva Legal, APP e Outras Feições pela geometria real; Excel, PNG e no desenho · TABUSO",
     &verdantiGerarTabela},
    {"Exportar Uso do Solo para SIG...", "verdantiExportLandUse", "landuse",
     "Exportar Uso do Solo para SIG — todas as feições de uma vez, GeoPackage com cores ou SHP, com área e % · EXPUSO",
     &verdantiExportarUsoSolo},
    {"Exportar SHP para o CAR...", "verdantiExportCar", "carshp",
     "Exportar SHP para o CAR — zip com .shp/.shx/.dbf/.prj, polígonos em SIRGAS 2000",
     &verdantiExportarCar},
    {"Importar CAR (.ret/.car)...", "verdantiImportarCar", "carextrair",
     "Importar CAR — lê o .ret (Central do Proprietário) ou o .car e põe cada tema numa camada \"CAR - ...\" do desenho, sem salvar arquivo. Dica: arraste o .ret/.car para dentro do desenho · IMPORTARCAR",
     &verdantiImportarCar},
    {"Área Consolidada...", "verdantiAreaConsolidada", "consolidada",
     "Área Consolidada — perímetro menos mata, água e o que você marcar; só o pedaço clicado ou todos, com prévia · AC",
     &verdantiAreaConsolidada},
    {"Bioma do Imóvel...", "verdantiBiomaImovel", "bioma",
     "Bioma do Imóvel — IBGE 1:250.000: área e % de cada bioma, camada recortada em volta do imóvel, Bloco de Identificação e PDF/Word/imagem com a fonte · BIOMA",
     &verdantiBiomaImovel},
};

// Shared by the About box and name(), which keeps the two texts the same.
const char kTitulo[] = "Zavrida VERDANTI";
const char kSobre[] =
    "Importar GeoTIFF/DEM e SHP, camada online, imagem do perímetro, Inserir Estrada, Inserir APP, Gerar Tabela "
    "(uso do solo, Reserva Legal e APP), Exportar Uso do Solo para SIG, SHP para o CAR, Importar CAR (.ret/.car) "
    "e Bioma do Imóvel.";

// Has the signature of a command function so that adicionarEntrada() can take it as a target like
// the others. The box is modal, so the click handler does not return until the user closes it.
void sobre(ZavriHost* host)
{
    QMessageBox::information(host->mainWindow(), u8(kTitulo), u8(kSobre), QMessageBox::Ok, QMessageBox::NoButton);
}

// Passes the painter itself, not a finished picture, so the host can call it later with a QPainter
// and a colour. The name must not be null; install() checks that for the optional icons.
void registrarIcone(ZavriHost* host, const Icone& icone)
{
    host->registerIcon(u8(icone.nome), icone.pintar);
}

// Builds one action and places it in the menu and, unless toolBar is null, on the toolbar as well.
// Since both show the same object, a later change of its text, icon or enabled state appears in
// both, and a click in either place runs alvo. objeto and dica may be null.
void adicionarEntrada(ZavriHost* host, QMenu* menu, QToolBar* toolBar, const char* legenda, const char* objeto,
                      const char* icone, const char* dica, Alvo alvo)
{
    // The menu is the parent and deletes the action; the toolbar just displays it.
    auto* action = new QAction(u8(legenda), menu);
    if (objeto)
        action->setObjectName(u8(objeto));
    // The icons belong to the toolbar buttons; the menu stays text only.
    action->setIconVisibleInMenu(false);
    // Left unset, Qt derives the tooltip from the action's text.
    if (dica)
        action->setToolTip(u8(dica));
    host->setActionIcon(action, u8(icone));
    // The menu is the context object, so the connection ends when the menu is destroyed. host and
    // alvo are captured by value because these parameters no longer exist when the click comes.
    QObject::connect(action, &QAction::triggered, menu, [host, alvo] { alvo(host); });
    menu->addAction(action);
    if (toolBar)
        toolBar->addAction(action);
}

}  // namespace

int VerdantiModule::apiVersion() const { return 15; }

// The host's code for this product.
int VerdantiModule::product() const { return 1; }

QString VerdantiModule::name() const { return u8(kTitulo); }

QString VerdantiModule::version() const { return QStringLiteral("2.0"); }

void VerdantiModule::install(ZavriHost* host)
{
    for (const Icone& icone : kIconesIniciais)
        registrarIcone(host, icone);
    for (const Comando& cmd : kComandos) {
        if (cmd.iconeAntes.nome)
            registrarIcone(host, cmd.iconeAntes);
        // Null slots are dropped and the order is kept, so the primary name stays first: the road
        // row has three names and one null, and the host gets EST, ESTRADA, INSERIRESTRADA.
        QStringList nomes;
        for (const char* n : cmd.nomes)
            if (n)
                nomes << u8(n);
        // A plain lambda capture can name a local variable but not a member such as cmd.alvo.
        const Alvo alvo = cmd.alvo;
        host->registerCommand(nomes, u8(cmd.titulo), u8(cmd.descricao), [host, alvo] { alvo(host); });
    }

    QMenu* menu = host->menu(QStringLiteral("Verdanti"));
    QToolBar* toolBar = host->toolBar(QStringLiteral("Verdanti"), QStringLiteral("verdantiPalette"));
    int n = 0;
    for (const Entrada& e : kEntradas) {
        adicionarEntrada(host, menu, toolBar, e.legenda, e.objeto, e.icone, e.dica, e.alvo);
        ++n;
        // n is the number of entries added so far. The thirteen entries thus fall into groups of
        // five (imports and images), two (road and APP) and six (tables, exports and analyses).
        if (n == 5 || n == 7) {
            menu->addSeparator();
            toolBar->addSeparator();
        }
    }
    menu->addSeparator();
    // The null toolbar keeps the About entry in the menu alone; the other nulls leave it without
    // an object name or a tooltip of its own.
    adicionarEntrada(host, menu, nullptr, "Sobre o Zavrida VERDANTI", nullptr, "infoblock", nullptr, &sobre);

    host->showMessage(u8("Zavrida VERDANTI — menu Verdanti disponível."));
}
