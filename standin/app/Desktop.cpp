#include "Desktop.h"

#include "Canvas.h"
#include "standin/Failure.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QDockWidget>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QStatusBar>
#include <QStringListModel>
#include <QStyle>
#include <QStyleFactory>
#include <QTableWidget>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>

#include <iostream>

namespace StandinApp {

namespace {

const QString kFileFilter = QStringLiteral("Desenhos do Zavrida (*.json);;Todos os arquivos (*)");

// The stand-in's own typed commands, beside the module's.
const QStringList kPolylineNames = {QStringLiteral("PL"), QStringLiteral("POLILINHA")};

// Calls that only read: they change nothing on screen.
bool readsOnly(const QString& op)
{
    // onCall refreshes the window after any call that is not in this list, so a name left out
    // costs only a needless refresh, while a name wrongly added leaves the screen stale.
    static const QStringList reads = {
        "entityCount", "entityPoints", "entityLayer", "layerNames", "isLayerOn", "currentLayer", "jsonData",
        "selectedEntities", "tableTitles", "areaHints", "identificationBlock", "activeDrawing", "mainWindow",
        "utmZone", "utmToGeographic", "geographicToUtm", "menu", "toolBar", "registerIcon", "registerCommand",
        "setActionIcon", "getSaveFileName", "getOpenFileName", "messageBox", "askYesNo", "askYesNoCancel",
        "askUtmZone", "execDialog", "showDialog", "openFile", "showMessage", "endCommand"};
    return reads.contains(op);
}

// Calls that change what the drawing file keeps.
bool changesFile(const QString& op)
{
    // Here an omission matters: onCall sets the modified flag only for these names, so a writing
    // call left out would let maybeSave drop its change without asking. askUtmZone is absent
    // because its effect depends on the answer; onCall handles it apart.
    static const QStringList writes = {"setJsonData", "removeLayer", "addLayer", "addTexts", "addPoints",
                                       "addPolylines", "updateTable", "setIdentificationBlock"};
    return writes.contains(op);
}

QPalette darkPalette()
{
    // Colours set without a group apply to the active, inactive and disabled groups alike, so the
    // loop for the disabled roles has to come after them or its grey would be overwritten.
    QPalette p;
    const QColor window(0x2b, 0x2f, 0x33), base(0x1b, 0x1f, 0x24), text(0xe3, 0xe8, 0xec);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(0x23, 0x27, 0x2c));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x33, 0x38, 0x3d));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, QColor(0x0e, 0x63, 0x9c));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0x8a, 0x94, 0x9e));
    p.setColor(QPalette::Link, QColor(0x4f, 0xc3, 0xf7));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(0x6f, 0x78, 0x80));
    return p;
}

QIcon swatch(const QColor& color)
{
    QPixmap pm(14, 14);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.setBrush(color);
    // An outline drawn with a one-pixel pen reaches one pixel past the given width and height, so
    // 13 by 13 fills the 14 by 14 pixmap exactly; 14 would push the right and bottom edges out of
    // it.
    p.drawRect(0, 0, 13, 13);
    return QIcon(pm);
}

// The window of Gerar Tabela names the host's white check image for ticked
// boxes; the host's theme paints the indicator in a strong colour behind it,
// else a white tick on the light theme's pale box looks unticked.
QString checkIndicatorStyle(bool dark)
{
    const QString box = dark ? QStringLiteral("#1b1f24") : QStringLiteral("#ffffff");
    const QString edge = dark ? QStringLiteral("#6f7880") : QStringLiteral("#8a8a8a");
    const QString on = dark ? QStringLiteral("#0e639c") : QStringLiteral("#1976d2");
    // The four arguments fill the markers by number: %1 the edge, %2 the unticked box, %3 the
    // ticked fill and border, %4 the disabled fill and border. The disabled rule stands last, so
    // it wins over the ticked one for a box that is both.
    return QStringLiteral("QCheckBox::indicator{width:14px;height:14px;border:1px solid %1;border-radius:3px;"
                          "background:%2;}"
                          "QCheckBox::indicator:checked{background:%3;border-color:%3;}"
                          "QCheckBox::indicator:disabled{background:%4;border-color:%4;}")
        .arg(edge, box, on, dark ? QStringLiteral("#33383d") : QStringLiteral("#d0d0d0"));
}

}  // namespace

// Needs the application object to exist, since the translator is made its child and stays loaded
// as long as it does. On failure nothing is installed and the reason goes to error, which may be
// null.
bool installQtTranslations(QString* error)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto* translator = new QTranslator(qApp);
    // The locale, the base name and the underscore combine into qtbase_pt_BR, looked up in Qt's
    // own translations folder.
    if (!translator->load(QLocale(QLocale::Portuguese, QLocale::Brazil), QStringLiteral("qtbase"),
                          QStringLiteral("_"), folder)) {
        delete translator;
        if (error)
            *error = QStringLiteral("traduções do Qt (qtbase_pt_BR.qm) não encontradas em %1; os diálogos do Qt "
                                    "ficam em inglês")
                         .arg(folder);
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

// The order matters: the widgets come first, then buildMenus, which connects to the canvas and
// creates the dark theme action, then setDark, which uses both, and last drawingReplaced, which
// fills the title, layers and prompt.
Desktop::Desktop()
{
    // Set before the theme, because setDark takes the light palette from the style in use at that
    // moment.
    qApp->setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Starts in attended mode: a Qt dialog with no scripted answer is left for the person.
    // setUnattended turns this round.
    host_.qtDialogs().setLeaveUnscripted(true);
    host_.setAnswerer([this](const Standin::Prompt& p) { return ask(p); });
    // The reporter is set through a free function and not on host_, so the one it replaces is kept
    // for the destructor to put back.
    previousReporter_ = Standin::setFailureReporter([this](const QString& m) { reportFailure(m); });
    host_.log().setListener([this](const Standin::Call& c) { onCall(c); });

    QMainWindow* w = window();
    // This filter lets eventFilter catch the window's close event and offer to save; the one on
    // the command line further down catches Esc.
    w->installEventFilter(this);
    w->resize(1440, 900);

    auto* central = new QWidget;
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    canvas_ = new Canvas;
    column->addWidget(canvas_, 1);
    auto* line = new QWidget;
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(6, 3, 6, 3);
    prompt_ = new QLabel(QStringLiteral("Comando:"));
    prompt_->setObjectName(QStringLiteral("zavridaPrompt"));
    commandLine_ = new QLineEdit;
    commandLine_->setObjectName(QStringLiteral("zavridaCommandLine"));
    commandLine_->setPlaceholderText(QStringLiteral("digite um comando (TABUSO, APP, PL...) e Enter"));
    commandLine_->installEventFilter(this);
    // The model starts empty; loadModule fills it once the module's commands are known.
    completions_ = new QStringListModel(this);
    auto* completer = new QCompleter(completions_, commandLine_);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    commandLine_->setCompleter(completer);
    row->addWidget(prompt_);
    row->addWidget(commandLine_, 1);
    column->addWidget(line);
    w->setCentralWidget(central);

    auto* dock = new QDockWidget(QStringLiteral("Camadas"), w);
    dock->setObjectName(QStringLiteral("zavridaLayerDock"));
    dock->setFeatures(QDockWidget::DockWidgetMovable);
    auto* panel = new QWidget;
    auto* panelColumn = new QVBoxLayout(panel);
    panelColumn->setContentsMargins(4, 4, 4, 4);
    layers_ = new QListWidget;
    layers_->setObjectName(QStringLiteral("zavridaLayers"));
    layers_->setContextMenuPolicy(Qt::CustomContextMenu);
    layers_->setToolTip(QStringLiteral("Marque para ligar; duplo clique torna a camada atual (em negrito); botão "
                                       "direito muda a cor."));
    auto* newLayer = new QPushButton(QStringLiteral("Nova camada..."));
    newLayer->setObjectName(QStringLiteral("zavridaNewLayer"));
    panelColumn->addWidget(layers_, 1);
    panelColumn->addWidget(newLayer);
    dock->setWidget(panel);
    w->addDockWidget(Qt::LeftDockWidgetArea, dock);
    w->statusBar()->setObjectName(QStringLiteral("zavridaStatus"));
    // Coordinates beside the status line, so moving the mouse does not wipe the module's messages.
    auto* coordinates = new QLabel;
    coordinates->setObjectName(QStringLiteral("zavridaCoordinates"));
    w->statusBar()->addPermanentWidget(coordinates);
    // The label is the context object of the connection, so the lambda is disconnected with it and
    // cannot write to a deleted label.
    connect(canvas_, &Canvas::cursorAt, coordinates, [coordinates](const QPointF& p) {
        coordinates->setText(QStringLiteral("E %1  N %2").arg(p.x(), 0, 'f', 3).arg(p.y(), 0, 'f', 3));
    });

    // This signal fires on any change to an item, also one made by code, which is why
    // refreshLayers blocks it while it rebuilds the list.
    connect(layers_, &QListWidget::itemChanged, this, &Desktop::layerEdited);
    connect(layers_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        if (Standin::Desenho* d = host_.drawing()) {
            // The name is read out before refresh, which clears the list and deletes this item;
            // item must not be used after that.
            d->setCurrentLayer(item->data(Qt::UserRole).toString());
            refresh();
        }
    });
    connect(layers_, &QListWidget::customContextMenuRequested, this, &Desktop::layerMenu);
    connect(newLayer, &QPushButton::clicked, this, &Desktop::addLayer);
    connect(commandLine_, &QLineEdit::returnPressed, this, &Desktop::commandEntered);
    connect(canvas_, &Canvas::changed, this, &Desktop::refresh);
    connect(canvas_, &Canvas::edited, this, [this] { setModified(true); });
    connect(canvas_, &Canvas::status, this, &Desktop::showStatus);

    buildMenus();
    setDark(true);
    drawingReplaced();
}

// The listener and the reporter both capture this, so they are taken off before the members they
// use are destroyed. The earlier reporter gets its place back.
Desktop::~Desktop()
{
    host_.log().setListener({});
    Standin::setFailureReporter(std::move(previousReporter_));
}

// --- menus -------------------------------------------------------------------

void Desktop::buildMenus()
{
    // New, open and close pass through maybeSave first, as newDrawing, openDrawing and
    // closeDrawing themselves replace the drawing without asking.
    QMenuBar* bar = window()->menuBar();
    QMenu* file = bar->addMenu(QStringLiteral("&Arquivo"));
    file->addAction(QStringLiteral("&Novo desenho"), QKeySequence::New, this, [this] {
        if (maybeSave())
            newDrawing();
    });
    file->addAction(QStringLiteral("&Abrir desenho..."), QKeySequence::Open, this, &Desktop::openInteractive);
    file->addAction(QStringLiteral("&Salvar"), QKeySequence::Save, this, [this] { saveInteractive(false); });
    file->addAction(QStringLiteral("Salvar &como..."), QKeySequence::SaveAs, this, [this] { saveInteractive(true); });
    file->addAction(QStringLiteral("&Fechar desenho"), QKeySequence::Close, this, [this] {
        if (maybeSave())
            closeDrawing();
    });
    file->addSeparator();
    // No maybeSave here: closing the window sends the close event that eventFilter intercepts, and
    // asking in both places would put the question twice.
    file->addAction(QStringLiteral("Sai&r"), QKeySequence::Quit, window(), &QWidget::close);

    QMenu* drawing = bar->addMenu(QStringLiteral("&Desenho"));
    drawing->addAction(QStringLiteral("&Desfazer"), QKeySequence::Undo, this, [this] {
        Standin::Desenho* d = host_.drawing();
        // An undo counts as a change to the file, so the drawing is marked modified even if it now
        // equals what was last saved.
        if (d && d->undo()) {
            setModified(true);
            refresh();
        } else {
            showStatus(QStringLiteral("Nada a desfazer."));
        }
    });
    drawing->addAction(QStringLiteral("&Polilinha (PL)"), this, [this] { runCommand(QStringLiteral("PL")); });
    drawing->addSeparator();
    drawing->addAction(QStringLiteral("Fuso &UTM..."), this, &Desktop::editZone);
    drawing->addAction(QStringLiteral("Dicas de á&rea..."), this, &Desktop::editAreaHints);
    drawing->addAction(QStringLiteral("&Bloco de identificação..."), this, &Desktop::editIdentificationBlock);

    QMenu* view = bar->addMenu(QStringLiteral("&Exibir"));
    view->addAction(QStringLiteral("&Ajustar à janela"), QKeySequence(Qt::Key_Home), canvas_, &Canvas::fit);
    darkAction_ = view->addAction(QStringLiteral("Tema &escuro"));
    darkAction_->setCheckable(true);
    // The toggled signal runs setDark, which in turn sets the action's check mark; the signal
    // blocker there keeps the two from calling each other.
    connect(darkAction_, &QAction::toggled, this, &Desktop::setDark);
}

// --- module and drawing ----------------------------------------------------------

bool Desktop::loadModule(const QString& path, QString* error)
{
    if (!host_.loadModule(path, error))
        return false;
    // The completion list is a snapshot taken after a successful load; a failed load leaves the
    // previous list in place.
    completions_->setStringList(commandNames());
    return true;
}

QStringList Desktop::commandNames() const
{
    QStringList out = kPolylineNames;
    for (const Standin::Command& c : host_.commands())
        out += c.names;
    return out;
}

bool Desktop::runCommand(const QString& typed)
{
    const QString name = typed.trimmed();
    if (kPolylineNames.contains(name, Qt::CaseInsensitive)) {
        canvas_->startPolyline();
        return true;
    }
    return host_.runCommand(name);
}

void Desktop::commandEntered()
{
    const QString typed = commandLine_->text().trimmed();
    // Cleared before the command runs, so the line is already empty while a command keeps a modal
    // window open.
    commandLine_->clear();
    if (typed.isEmpty()) {
        // Enter on an empty line stands for Enter on the drawing: it finishes the vertices
        // collected for a pending request or for the polyline tool.
        canvas_->finish();
        return;
    }
    if (!runCommand(typed))
        showStatus(QStringLiteral("Comando desconhecido: “%1”.").arg(typed));
}

bool Desktop::openDrawing(const QString& path, QString* error)
{
    // A module window still open works on the drawing it was given.
    if (QApplication::activeModalWidget()) {
        if (error)
            *error = QStringLiteral("feche a janela aberta antes de abrir outro desenho");
        return false;
    }
    // The file is loaded into a separate object first, so a file that fails to load leaves the
    // open drawing, its path and its modified flag untouched.
    auto d = std::make_unique<Standin::Desenho>();
    if (!d->load(path, error))
        return false;
    // From here until drawingReplaced runs, the canvas still has the pointer to the earlier
    // drawing, so nothing that paints or runs the event loop belongs in between.
    host_.openDrawing(std::move(d));
    path_ = QFileInfo(path).absoluteFilePath();
    drawingReplaced();
    return true;
}

bool Desktop::saveDrawing(const QString& path, QString* error)
{
    Standin::Desenho* d = host_.drawing();
    if (!d) {
        if (error)
            *error = QStringLiteral("nenhum desenho aberto");
        return false;
    }
    if (!d->save(path, error))
        return false;
    // The path changes only after the save succeeded. Saving under a new name thus moves later
    // plain saves to that file, and drawingReplaced puts the new name in the title.
    path_ = QFileInfo(path).absoluteFilePath();
    setModified(false);
    drawingReplaced();
    return true;
}

void Desktop::newDrawing()
{
    // Unsaved changes are not checked here; a caller acting for a person calls maybeSave first.
    // The path is emptied so that the next save asks for a name.
    host_.openDrawing();
    path_.clear();
    drawingReplaced();
}

void Desktop::closeDrawing()
{
    host_.closeDrawing();
    path_.clear();
    drawingReplaced();
}

void Desktop::drawingReplaced()
{
    // Runs after every open, new, close and save. It hands the canvas the current drawing, or null
    // when none is open, and starts from an unmodified state.
    modified_ = false;
    canvas_->setDrawing(host_.drawing());
    window()->setWindowTitle(
        (host_.drawing() ? (path_.isEmpty() ? QStringLiteral("Sem título") : QFileInfo(path_).fileName()) +
                               QStringLiteral("[*] — ")
                         : QString()) +
        QStringLiteral("Zavrida (stand-in)"));
    window()->setWindowModified(false);
    refresh();
}

void Desktop::setModified(bool modified)
{
    // Without a drawing the flag stays false whatever is passed, so there is nothing to save and
    // Qt is not asked to mark a title that lacks the [*] placeholder.
    modified_ = modified && host_.drawing();
    window()->setWindowModified(modified_);
}

bool Desktop::writeLog(const QString& path, QString* error) const
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves an earlier log whole.
    QSaveFile f(path);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(host_.sharedLog()->texts().join(QLatin1Char('\n')).toUtf8() + '\n');
        if (f.commit())
            return true;
    }
    if (error)
        *error = QStringLiteral("não foi possível gravar %1: %2").arg(path, f.errorString());
    return false;
}

bool Desktop::screenshot(const QString& path, QString* error, const QString& windowName) const
{
    QWidget* target = nullptr;
    // The target is the visible top-level window with this object name (not its title), else the
    // active modal window, else the main window. A name that matches nothing is an error and does
    // not fall back to another window, so a picture never shows the wrong one unnoticed.
    if (!windowName.isEmpty()) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->objectName() == windowName)
                target = w;
        if (!target) {
            if (error)
                *error = QStringLiteral("nenhuma janela “%1” aberta").arg(windowName);
            return false;
        }
    }
    if (!target)
        target = QApplication::activeModalWidget();
    if (!target)
        target = window();
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (target->grab().save(path, "PNG"))
        return true;
    if (error)
        *error = QStringLiteral("não foi possível gravar a imagem %1").arg(path);
    return false;
}

void Desktop::closeModals()
{
    // Modal windows can be stacked, so this goes on from the top one down until none is left.
    // Dialogs are rejected, which ends their exec as a cancel; other windows are closed.
    while (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* d = qobject_cast<QDialog*>(modal))
            d->reject();
        else
            modal->close();
        // A window that refuses to close would stay on top and keep the loop running for ever, so
        // it stops there. The pointer is only compared, as the window may already be deleted.
        if (QApplication::activeModalWidget() == modal)
            break;
    }
}

// --- theme -----------------------------------------------------------------------

void Desktop::setDark(bool dark)
{
    // The module reads the theme from this property whenever it builds a window.
    qApp->setProperty("zavridaEscuro", dark);
    // Both the palette and the style sheet belong to the application, so they reach the module's
    // windows as well as this one.
    qApp->setPalette(dark ? darkPalette() : qApp->style()->standardPalette());
    qApp->setStyleSheet(checkIndicatorStyle(dark));
    canvas_->setDark(dark);
    // Icons are painted in the theme's colour: paint them again.
    for (QAction* a : window()->findChildren<QAction*>()) {
        // Only actions that carry an icon name in this property are repainted. The others give an
        // empty name and a null image, and keep the icon they have; so does an action whose icon
        // cannot be rendered.
        const QString icon = a->property("zavridaIcon").toString();
        const QImage image = icon.isEmpty() ? QImage() : host_.renderIcon(icon, host_.iconColor(), 40);
        if (!image.isNull())
            a->setIcon(QIcon(QPixmap::fromImage(image)));
    }
    // Without the blocker, a theme set from code would change the check mark, fire toggled and run
    // setDark a second time.
    const QSignalBlocker block(darkAction_);
    darkAction_->setChecked(dark);
    refreshLayers();
}

// --- what the module does --------------------------------------------------------

void Desktop::onCall(const Standin::Call& call)
{
    // The message goes to the status bar in both modes; with nobody at the screen it is also
    // printed, so it can be followed from the console.
    if (call.op == QLatin1String("showMessage")) {
        const QString text = call.args.value(0).toString();
        window()->statusBar()->showMessage(text);
        if (unattended())
            std::cout << "status: " << text.toStdString() << std::endl;
    }
    // The flag is set as soon as the call is reported, not with the queued refresh, so a close
    // that comes before the refresh still asks to save.
    if (changesFile(call.op))
        setModified(true);
    // The answer to the zone question becomes the drawing's zone once the call
    // returns; only then is it known whether the file changed.
    if (call.op == QLatin1String("askUtmZone") && host_.drawing() && host_.drawing()->utmZone() == 0)
        QTimer::singleShot(0, this, [this] {
            if (host_.drawing() && host_.drawing()->utmZone() != 0)
                setModified(true);
        });
    if (!readsOnly(call.op))
        scheduleRefresh();
}

void Desktop::scheduleRefresh()
{
    // Many calls in a row share one refresh: a command that adds 200 texts in separate calls
    // queues a single timer, which fires when control returns to the event loop.
    if (refreshPending_)
        return;
    refreshPending_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before refreshing, so that a call logged during the refresh can queue another
        // one.
        refreshPending_ = false;
        refresh();
    });
}

void Desktop::refresh()
{
    // The prompt is read again from the canvas each time, since the module may have made or ended
    // a request since the last refresh.
    refreshLayers();
    const QString p = canvas_->prompt();
    prompt_->setText(p.isEmpty() ? QStringLiteral("Comando:") : p);
    canvas_->update();
}

void Desktop::refreshLayers()
{
    // Setting the check state or the font of an item already in the list fires itemChanged;
    // unblocked, that would run layerEdited and mark the drawing modified just for showing it.
    const QSignalBlocker block(layers_);
    layers_->clear();
    Standin::Desenho* d = host_.drawing();
    if (!d)
        return;
    for (const Standin::Layer& l : d->layers()) {
        auto* item = new QListWidgetItem(swatch(l.color), l.name, layers_);
        // The name is stored as data too, and the other methods read it from there, so they do not
        // depend on the displayed text.
        item->setData(Qt::UserRole, l.name);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(l.on ? Qt::Checked : Qt::Unchecked);
        if (l.name == d->currentLayerName()) {
            QFont f = item->font();
            f.setBold(true);
            item->setFont(f);
        }
    }
}

void Desktop::layerEdited(QListWidgetItem* item)
{
    Standin::Desenho* d = host_.drawing();
    if (!d)
        return;
    // Only the canvas is repainted. A full refresh would clear the list and delete the item whose
    // change signal is still being delivered.
    d->setLayerOn(item->data(Qt::UserRole).toString(), item->checkState() == Qt::Checked);
    setModified(true);
    canvas_->update();
}

void Desktop::layerMenu(const QPoint& at)
{
    QListWidgetItem* item = layers_->itemAt(at);
    Standin::Desenho* d = host_.drawing();
    if (!item || !d)
        return;
    const QString name = item->data(Qt::UserRole).toString();
    QMenu menu;
    QAction* current = menu.addAction(QStringLiteral("Tornar atual"));
    QAction* colour = menu.addAction(QStringLiteral("Cor..."));
    // Leaving the menu without a choice gives null, which matches neither action and ends in a
    // harmless refresh.
    QAction* chosen = menu.exec(layers_->viewport()->mapToGlobal(at));
    if (chosen == current) {
        d->setCurrentLayer(name);
    } else if (chosen == colour) {
        const Standin::Layer* l = d->layer(name);
        const QColor c = QColorDialog::getColor(l ? l->color : Qt::gray, window(), QStringLiteral("Cor de “%1”").arg(name));
        // Cancelling the colour dialog gives an invalid colour, and the layer is left as it was.
        if (!c.isValid() || !l)
            return;
        // The layer's on state is passed along, so a hidden layer stays hidden when its colour
        // changes.
        d->putLayer(name, c, l->on);
        setModified(true);
    }
    refresh();
}

void Desktop::addLayer()
{
    Standin::Desenho* d = host_.drawing();
    if (!d) {
        showStatus(QStringLiteral("Abra ou crie um desenho primeiro."));
        return;
    }
    bool ok = false;
    const QString name =
        QInputDialog::getText(window(), QStringLiteral("Nova camada"), QStringLiteral("Nome da camada:"),
                              QLineEdit::Normal, QString(), &ok)
            .trimmed();
    if (!ok || name.isEmpty())
        return;
    // A name that already exists is not created again, which keeps its colour and state; it only
    // becomes the current layer.
    if (!d->layer(name))
        d->putLayer(name, QColor(0xbd, 0xbd, 0xbd));
    d->setCurrentLayer(name);
    setModified(true);
    refresh();
}

void Desktop::showStatus(const QString& text)
{
    window()->statusBar()->showMessage(text);
}

// --- questions ---------------------------------------------------------------------

void Desktop::setUnattended(std::function<void(const QString&)> onFailure)
{
    // An empty function switches back to a person answering. The line below must follow this one,
    // as it derives the dialog setting from the stored function.
    onFailure_ = std::move(onFailure);
    // A Qt dialog without a scripted answer is then a failure, not the person's to answer.
    host_.qtDialogs().setLeaveUnscripted(!onFailure_);
}

void Desktop::reportFailure(const QString& message)
{
    // The message is always written to the error stream; after that it goes to the unattended
    // callback if there is one, else to the status bar.
    std::cerr << "stand-in host: " << message.toStdString() << std::endl;
    if (onFailure_)
        onFailure_(message);
    else
        showStatus(message);
}

// Answers one host question. The type of the result depends on the kind: a bool for yes or no, a
// button value as int when there is also cancel, an int for the zone, a string for a file name,
// and an empty QVariant where there is no answer.
QVariant Desktop::ask(const Standin::Prompt& p)
{
    // Tested before the unattended check because a message box needs no answer: printing its text
    // is enough, and it does not count as a failure.
    if (p.kind == QLatin1String("messageBox")) {
        if (unattended())
            std::cout << "messageBox: " << p.title.toStdString() << ": " << p.text.toStdString() << std::endl;
        else
            QMessageBox::information(p.parent, p.title, p.text);
        return {};
    }
    if (unattended()) {
        reportFailure(QStringLiteral("%1 “%2” sem resposta no roteiro").arg(p.kind, p.title));
        return {};
    }
    if (p.kind == QLatin1String("askYesNo"))
        return QMessageBox::question(p.parent, p.title, p.text, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    if (p.kind == QLatin1String("askYesNoCancel"))
        return int(QMessageBox::question(p.parent, p.title, p.text,
                                         QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel));
    if (p.kind == QLatin1String("askUtmZone")) {
        bool ok = false;
        const int zone = QInputDialog::getInt(p.parent, p.title, p.text, p.suggestion.toInt(), 1, 60, 1, &ok);
        // Cancel returns 0, which is outside the 1 to 60 the dialog accepts and is the value this
        // program uses for no zone.
        return ok ? zone : 0;
    }
    // For the two file questions the prompt's text is used as the dialog's filter. Cancelling
    // returns an empty string.
    if (p.kind == QLatin1String("getOpenFileName"))
        return QFileDialog::getOpenFileName(p.parent, p.title, QString(), p.text);
    if (p.kind == QLatin1String("getSaveFileName"))
        return QFileDialog::getSaveFileName(p.parent, p.title, p.suggestion, p.text);
    return {};
}

// --- menus of a person -------------------------------------------------------------

bool Desktop::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == commandLine_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Esc in the command line both drops the typed text and cancels on the canvas, so a person
        // need not click the drawing first to leave a pending request.
        commandLine_->clear();
        canvas_->cancel();
        return true;
    }
    // Ignoring the event and returning true keeps the window open when the person cancels. In
    // unattended mode the question is skipped and the window closes, since nobody could answer it.
    if (watched == window() && event->type() == QEvent::Close && !unattended() && !maybeSave()) {
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

bool Desktop::maybeSave()
{
    // True means the caller may go on and discard the current drawing. That holds with nothing to
    // save, after a successful save and on Discard; Cancel, a failed save and a file dialog left
    // empty all give false.
    if (!modified_ || !host_.drawing())
        return true;
    const QString name = path_.isEmpty() ? QStringLiteral("Sem título") : QFileInfo(path_).fileName();
    const auto answer = QMessageBox::question(window(), QStringLiteral("Zavrida"),
                                              QStringLiteral("Salvar as alterações de “%1”?").arg(name),
                                              QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    if (answer == QMessageBox::Save)
        return saveInteractive(false);
    return answer == QMessageBox::Discard;
}

void Desktop::openInteractive()
{
    if (!maybeSave())
        return;
    const QString path = QFileDialog::getOpenFileName(window(), QStringLiteral("Abrir desenho"),
                                                      QFileInfo(path_).absolutePath(), kFileFilter);
    if (path.isEmpty())
        return;
    QString error;
    if (!openDrawing(path, &error))
        QMessageBox::warning(window(), QStringLiteral("Abrir desenho"), error);
}

bool Desktop::saveInteractive(bool askPath)
{
    if (!host_.drawing())
        return false;
    QString path = path_;
    // A drawing that was never saved has no path, so a plain save also asks for one.
    if (askPath || path.isEmpty()) {
        path = QFileDialog::getSaveFileName(window(), QStringLiteral("Salvar desenho"),
                                            path_.isEmpty() ? QStringLiteral("desenho.json") : path_, kFileFilter);
        if (path.isEmpty())
            return false;
    }
    QString error;
    if (!saveDrawing(path, &error)) {
        QMessageBox::warning(window(), QStringLiteral("Salvar desenho"), error);
        return false;
    }
    showStatus(QStringLiteral("Desenho salvo em %1.").arg(path));
    return true;
}

void Desktop::editZone()
{
    Standin::Desenho* d = host_.drawing();
    if (!d)
        return;
    bool ok = false;
    const int zone = QInputDialog::getInt(window(), QStringLiteral("Fuso UTM"),
                                          QStringLiteral("Fuso UTM (hemisfério sul) do desenho, 0 = sem fuso:"),
                                          d->utmZone(), 0, 60, 1, &ok);
    // Entering the same zone is not a change, so it does not mark the drawing modified.
    if (!ok || zone == d->utmZone())
        return;
    d->setUtmZone(zone);
    setModified(true);
}

void Desktop::editAreaHints()
{
    Standin::Desenho* d = host_.drawing();
    if (!d)
        return;
    QStringList hints;
    // The hints are read through the drawing's JSON form; a missing key gives an empty array and
    // so an empty text box.
    for (const QJsonValue& v : d->toJson().value(QStringLiteral("areaHints")).toArray())
        hints << v.toString();
    bool ok = false;
    const QString text = QInputDialog::getMultiLineText(
        window(), QStringLiteral("Dicas de área"),
        QStringLiteral("Áreas de documentos, uma por linha (por exemplo “52,3 ha da matrícula”):"),
        hints.join(QLatin1Char('\n')), &ok);
    if (!ok)
        return;
    // Blank lines are dropped, the rest kept exactly as typed. Clearing the whole text therefore
    // stores an empty list.
    QStringList out;
    for (const QString& l : text.split(QLatin1Char('\n')))
        if (!l.trimmed().isEmpty())
            out << l;
    d->setAreaHints(out);
    setModified(true);
}

void Desktop::editIdentificationBlock()
{
    Standin::Desenho* d = host_.drawing();
    if (!d)
        return;
    QDialog dialog(window());
    dialog.setWindowTitle(QStringLiteral("Bloco de identificação"));
    dialog.resize(560, 420);
    auto* column = new QVBoxLayout(&dialog);
    auto* present = new QCheckBox(QStringLiteral("O desenho tem um bloco de identificação"));
    present->setChecked(d->hasIdentificationBlock());
    auto* table = new QTableWidget(0, 2);
    table->setHorizontalHeaderLabels({QStringLiteral("Campo"), QStringLiteral("Valor")});
    table->horizontalHeader()->setStretchLastSection(true);
    // The table works on a copy of the block, so Cancel leaves the drawing as it was. With no
    // block the object is empty and the table starts without rows.
    const QJsonObject block = d->toJson().value(QStringLiteral("identificationBlock")).toObject();
    for (auto it = block.begin(); it != block.end(); ++it) {
        const int r = table->rowCount();
        table->insertRow(r);
        table->setItem(r, 0, new QTableWidgetItem(it.key()));
        table->setItem(r, 1, new QTableWidgetItem(it.value().toVariant().toString()));
    }
    auto* add = new QPushButton(QStringLiteral("Adicionar campo"));
    auto* remove = new QPushButton(QStringLiteral("Remover campo"));
    // The new row has no items until the person types in a cell, which is why the reading loop
    // below tests each item for null.
    connect(add, &QPushButton::clicked, table, [table] { table->insertRow(table->rowCount()); });
    connect(remove, &QPushButton::clicked, table, [table] {
        if (table->currentRow() >= 0)
            table->removeRow(table->currentRow());
    });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* row = new QHBoxLayout;
    row->addWidget(add);
    row->addWidget(remove);
    row->addStretch();
    column->addWidget(present);
    column->addWidget(table, 1);
    column->addLayout(row);
    column->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return;
    QJsonObject fields;
    for (int r = 0; r < table->rowCount(); ++r) {
        const QString key = table->item(r, 0) ? table->item(r, 0)->text().trimmed() : QString();
        // Rows without a field name are skipped, and a name used twice keeps the value of the
        // lower row, as the later assignment replaces the earlier. Values are stored as text.
        if (!key.isEmpty())
            fields[key] = table->item(r, 1) ? table->item(r, 1)->text() : QString();
    }
    // With the box unticked the block is removed whatever the table holds. Ticked with an empty
    // table, the drawing is given a block without fields, which is not the same as having none.
    d->putIdentificationBlock(present->isChecked() ? std::optional<QJsonObject>(fields) : std::nullopt);
    setModified(true);
}

}  // namespace StandinApp
