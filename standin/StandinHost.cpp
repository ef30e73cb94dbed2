/*
 * Plays the host application for a module: it logs each interface call, then settles it from a
 * scripted queue, a live answerer or a test failure. A question other than a modal dialog is first
 * recorded in prompts_, then takes the front of its own answer queue, and only an empty queue
 * leads to unanswered. Commands, icons, status lines and shown dialogs collect in member lists
 * that the test side reads back or runs. One drawing is active while others wait in background_,
 * all owned here. Answers have to be queued before the module asks, because a question is settled
 * inside the call.
 */
#include "StandinHost.h"

#include "Failure.h"
#include "formats/ShpExport.h"
#include "Utm.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPluginLoader>
#include <QTimer>
#include <QToolBar>

// Qt's resource initialiser lives outside any namespace.
static void initStandinResources()
{
    // If the resources are linked in from a static library, nothing else refers to them and the
    // linker may drop them; this call keeps them in.
    Q_INIT_RESOURCE(standin);
}

namespace Standin {

namespace {

// The log receives a name instead of a pointer, so an entry can be compared with expected text
// from one run to the next.
QVariant parentArg(const QWidget* parent, const QWidget* main)
{
    return widgetName(parent, main);
}

}  // namespace

// The null test comes first because the later ones dereference the widget. The main window is
// matched before object names are read, so it is logged as "mainWindow" and not by the object name
// the constructor gives it.
QString widgetName(const QWidget* widget, const QWidget* mainWindow)
{
    if (!widget)
        return QStringLiteral("null");
    if (widget == mainWindow)
        return QStringLiteral("mainWindow");
    if (!widget->objectName().isEmpty())
        return widget->objectName();
    return QString::fromLatin1(widget->metaObject()->className());
}

Host::Host() : log_(std::make_shared<CallLog>()), window_(std::make_unique<QMainWindow>())
{
    initStandinResources();
    window_->setObjectName(QStringLiteral("zavridaMainWindow"));
    window_->setWindowTitle(QStringLiteral("Zavrida"));
    driver_ = std::make_unique<DialogDriver>();
}

// This body runs before the members are destroyed, so window_ still exists while the dialogs go.
// QPointer turns null when its dialog dies, so a dialog deleted earlier, or one listed twice
// because it was shown twice, is not deleted a second time.
Host::~Host()
{
    // Dialogs the module left to the host close with it.
    for (const QPointer<QDialog>& d : shown_)
        delete d.data();
}

// --- host interface -----------------------------------------------------------

QWidget* Host::mainWindow()
{
    call(QStringLiteral("mainWindow"));
    return window_.get();
}

// Asking twice for a title yields the same menu, so several callers can add to it. The comparison
// is exact, so letter case and any mnemonic "&" count; a miss creates the menu at the end of the
// bar.
QMenu* Host::menu(const QString& title)
{
    call(QStringLiteral("menu"), {title});
    for (QAction* a : window_->menuBar()->actions())
        if (a->menu() && a->menu()->title() == title)
            return a->menu();
    return window_->menuBar()->addMenu(title);
}

QToolBar* Host::toolBar(const QString& title, const QString& objectName)
{
    call(QStringLiteral("toolBar"), {title, objectName});
    // Both the object name and the title must match for a bar to be reused. The same object name
    // under another title gives a second toolbar.
    for (QToolBar* t : window_->findChildren<QToolBar*>())
        if (t->objectName() == objectName && t->windowTitle() == title)
            return t;
    QToolBar* t = window_->addToolBar(title);
    t->setObjectName(objectName);
    return t;
}

void Host::setActionIcon(QAction* action, const QString& iconName)
{
    call(QStringLiteral("setActionIcon"), {action ? action->text() : QStringLiteral("null"), iconName});
    if (!action)
        return;
    // Set before rendering, so the requested name can be read from the action even when no such
    // icon exists.
    action->setProperty("zavridaIcon", iconName);
    // The icon is painted once, at this moment and in the current theme colour. A painter has to
    // be registered before the action asks for it, and replacing the painter later leaves this
    // action's picture as it is.
    const QImage image = renderIcon(iconName, iconColor(), 40);
    if (image.isNull()) {
        fail(QStringLiteral("setActionIcon: no icon named “%1” was registered and the host has none").arg(iconName));
        return;
    }
    action->setIcon(QIcon(QPixmap::fromImage(image)));
}

void Host::showMessage(const QString& text)
{
    call(QStringLiteral("showMessage"), {text});
    status_ << text;
}

void Host::importGeoTiff() { call(QStringLiteral("importGeoTiff")); }
void Host::addOnlineLayer() { call(QStringLiteral("addOnlineLayer")); }
void Host::clipRasterByPerimeter() { call(QStringLiteral("clipRasterByPerimeter")); }
void Host::importShp() { call(QStringLiteral("importShp")); }
void Host::satelliteImages() { call(QStringLiteral("satelliteImages")); }
void Host::endCommand() { call(QStringLiteral("endCommand")); }
void Host::refreshViews() { call(QStringLiteral("refreshViews")); }

ZavriDesenho* Host::activeDrawing()
{
    call(QStringLiteral("activeDrawing"));
    return drawing_.get();
}

void Host::showDialog(QDialog* dialog)
{
    call(QStringLiteral("showDialog"), {widgetName(dialog, window_.get())});
    if (!dialog)
        return;
    // Only a weak pointer is kept, so the dialog may delete itself on closing; shownDialogs and
    // the destructor cope with the null that remains.
    shown_ << QPointer<QDialog>(dialog);
    dialog->show();
}

// Records the question before anyone answers it. Callers rely on that order, because unanswered
// and messageBox hand prompts_.last() to the answerer. The flag keeps the fact that the module
// passed no parent, which the replacement by the main window would otherwise hide.
QWidget* Host::prompt(const QString& kind, QWidget* parent, const QString& title, const QString& text,
                      const QString& suggestion)
{
    QWidget* effective = parent ? parent : window_.get();
    prompts_ << Prompt{kind, effective, parent == nullptr, title, text, suggestion};
    return effective;
}

// Reached only when the queue for a question is empty, so scripted answers win over the answerer.
// Without an answerer the result is an invalid QVariant, which the callers' conversions turn into
// an empty string, false or 0.
QVariant Host::unanswered(const QString& what)
{
    if (answerer_)
        return answerer_(prompts_.last());
    fail(QStringLiteral("%1 with no scripted answer").arg(what));
    return {};
}

QString Host::getSaveFileName(QWidget* parent, const QString& caption, const QString& suggestedName,
                              const QString& filter)
{
    call(QStringLiteral("getSaveFileName"), {parentArg(parent, window_.get()), caption, suggestedName, filter});
    prompt(QStringLiteral("getSaveFileName"), parent, caption, filter, suggestedName);
    if (saveFiles_.empty()) {
        return unanswered(QStringLiteral("getSaveFileName “%1”").arg(caption)).toString();
    }
    const QString path = saveFiles_.front();
    // Each answer leaves its queue when used, so a second question needs a second entry, and
    // whatever stays behind shows up in unusedAnswers.
    saveFiles_.pop_front();
    return path;
}

QString Host::getOpenFileName(QWidget* parent, const QString& caption, const QString& filter)
{
    call(QStringLiteral("getOpenFileName"), {parentArg(parent, window_.get()), caption, filter});
    prompt(QStringLiteral("getOpenFileName"), parent, caption, filter);
    if (openFiles_.empty()) {
        return unanswered(QStringLiteral("getOpenFileName “%1”").arg(caption)).toString();
    }
    const QString path = openFiles_.front();
    openFiles_.pop_front();
    return path;
}

void Host::openFile(const QString& path)
{
    call(QStringLiteral("openFile"), {path});
    opened_ << path;
}

void Host::messageBox(QWidget* parent, const QString& title, const QString& text)
{
    call(QStringLiteral("messageBox"), {parentArg(parent, window_.get()), title, text});
    prompt(QStringLiteral("messageBox"), parent, title, text);
    // Nothing to answer, but a person has to see it.
    if (answerer_)
        answerer_(prompts_.last());
}

bool Host::askYesNo(QWidget* parent, const QString& title, const QString& text)
{
    call(QStringLiteral("askYesNo"), {parentArg(parent, window_.get()), title, text});
    prompt(QStringLiteral("askYesNo"), parent, title, text);
    if (yesNo_.empty()) {
        return unanswered(QStringLiteral("askYesNo “%1”").arg(title)).toBool();
    }
    const bool yes = yesNo_.front();
    yesNo_.pop_front();
    return yes;
}

int Host::askYesNoCancel(QWidget* parent, const QString& title, const QString& text)
{
    call(QStringLiteral("askYesNoCancel"), {parentArg(parent, window_.get()), title, text});
    prompt(QStringLiteral("askYesNoCancel"), parent, title, text);
    if (yesNoCancel_.empty()) {
        const QVariant answer = unanswered(QStringLiteral("askYesNoCancel “%1”").arg(title));
        // An invalid answer would convert to 0, which is QMessageBox::NoButton and none of the
        // three choices, so it is mapped to Cancel explicitly.
        return answer.isValid() ? answer.toInt() : int(QMessageBox::Cancel);
    }
    const int answer = yesNoCancel_.front();
    yesNoCancel_.pop_front();
    return answer;
}

// Returns the answer as given, whether or not the drawing takes it over. With a drawing already in
// zone 22, an answer of 23 is returned but the drawing keeps 22; with a drawing at 0, the same
// answer sets it to 23. A 0 from a cancelled question is never stored.
int Host::askUtmZone(QWidget* parent, const QString& title, const QString& label, int suggested)
{
    call(QStringLiteral("askUtmZone"), {parentArg(parent, window_.get()), title, label, suggested});
    prompt(QStringLiteral("askUtmZone"), parent, title, label, QString::number(suggested));
    int zone = 0;
    if (zones_.empty()) {
        zone = unanswered(QStringLiteral("askUtmZone “%1”").arg(title)).toInt();
    } else {
        zone = zones_.front();
        zones_.pop_front();
    }
    // The host keeps the answer as the drawing's zone (saved with it), so the
    // next command that needs one does not ask again.
    if (drawing_ && zone >= 1 && zone <= 60 && drawing_->utmZone() == 0)
        drawing_->setUtmZone(zone);
    return zone;
}

void Host::registerCommand(const QStringList& names, const QString& title, const QString& description,
                           ZavriHandler handler)
{
    call(QStringLiteral("registerCommand"), {names, title, description});
    // Commands are appended without looking for duplicates. runCommand stops at its first match,
    // so for a shared name the earlier registration wins, unlike icons, where the later one does.
    commands_ << Command{names, title, description, std::move(handler)};
}

void Host::registerIcon(const QString& name, ZavriIconPainter painter)
{
    call(QStringLiteral("registerIcon"), {name});
    // A later registration under the same name replaces the painter, as the host's registry does.
    for (auto& icon : icons_) {
        if (icon.first == name) {
            icon.second = std::move(painter);
            return;
        }
    }
    icons_ << qMakePair(name, std::move(painter));
}

// 0 stands for both no open drawing and a drawing whose zone is not set; askUtmZone tests for the
// same 0 before storing an answer.
int Host::utmZone()
{
    call(QStringLiteral("utmZone"));
    return drawing_ ? drawing_->utmZone() : 0;
}

QPointF Host::utmToGeographic(const QPointF& eastNorth, int zone)
{
    call(QStringLiteral("utmToGeographic"), {eastNorth, zone});
    return ShpExport::utmSouthToLonLat(eastNorth, zone);
}

QPointF Host::geographicToUtm(const QPointF& lonLat, int zone)
{
    call(QStringLiteral("geographicToUtm"), {lonLat, zone});
    return lonLatToUtmSouth(lonLat, zone);
}

// Blocks until the dialog closes, running the real event loop. Nothing is added to prompts_, so a
// dialog leaves its trace only in the log.
int Host::execDialog(QDialog* dialog)
{
    call(QStringLiteral("execDialog"), {widgetName(dialog, window_.get())});
    if (!dialog)
        return QDialog::Rejected;
    const QString name = widgetName(dialog, window_.get());
    if (dialogSteps_.empty()) {
        // A person at the desktop stand-in works the dialog and closes it when done.
        if (answerer_)
            return dialog->exec();
        // No answerer is set at this point, so unanswered only reports the failure and does not
        // touch prompts_, which may be empty here.
        unanswered(QStringLiteral("execDialog “%1” (%2)").arg(name, dialog->windowTitle()));
        return QDialog::Rejected;
    }
    DialogStep step = std::move(dialogSteps_.front());
    // Taken off the queue before exec, so a dialog that the step opens through this method gets
    // the following step and not this one again.
    dialogSteps_.pop_front();

    QPointer<QDialog> guard(dialog);
    // A zero timer set now fires once exec has started its event loop, so the step meets a running
    // dialog. With the dialog as context object, the call is dropped if the dialog is destroyed
    // first.
    QTimer::singleShot(0, dialog, [guard, step] {
        if (guard)
            step(*guard);
    });
    // A dialog the step leaves open would hang the suite: close every modal
    // window still up, innermost first, and fail the test.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // The name and time limit are captured by value, so the failure text can still be built if the
    // dialog is gone by then.
    QObject::connect(&watchdog, &QTimer::timeout, dialog, [guard, name, ms = watchdogMs_] {
        fail(QStringLiteral("dialog “%1” still open after %2 ms; closed by the watchdog").arg(name).arg(ms));
        while (QWidget* modal = QApplication::activeModalWidget()) {
            if (auto* d = qobject_cast<QDialog*>(modal))
                d->reject();
            else
                modal->close();
            // The loop ends once the dialog itself has been dealt with, or when a window refuses
            // to close and is still the active modal one; without the second test it would spin
            // forever on such a window.
            if (modal == guard.data() || QApplication::activeModalWidget() == modal)
                break;
        }
        if (guard)
            guard->reject();
    });
    // The timer is a local object, so returning from exec destroys it and a dialog closed in time
    // triggers nothing.
    watchdog.start(watchdogMs_);
    return dialog->exec();
}

// --- test side ----------------------------------------------------------------

Desenho* Host::openDrawing(std::unique_ptr<Desenho> drawing)
{
    if (!drawing)
        drawing = std::make_unique<Desenho>();
    // The log is attached before the drawing becomes active, so its calls and the host's share one
    // ordered sequence.
    drawing->shareLog(log_);
    // Any previous active drawing is destroyed here, and pointers to it become invalid;
    // openAnotherDrawing moves it aside first to keep it alive.
    drawing_ = std::move(drawing);
    return drawing_.get();
}

bool Host::loadModule(const QString& path, QString* error)
{
    auto bad = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    QPluginLoader loader(path);
    // The identifier comes from the plug-in's metadata, which Qt reads without running the
    // library's code. A library of another kind is therefore turned away before instance() loads
    // it.
    const QString iid = loader.metaData().value(QStringLiteral("IID")).toString();
    if (iid != QLatin1String(ZavriModule_iid))
        return bad(QStringLiteral("%1 não é um módulo do Zavrida (IID “%2”): %3").arg(path, iid, loader.errorString()));
    QObject* root = loader.instance();
    if (!root)
        return bad(QStringLiteral("não foi possível carregar %1: %2").arg(path, loader.errorString()));
    auto* module = qobject_cast<ZavriModule*>(root);
    if (!module)
        return bad(QStringLiteral("%1 não implementa a interface de módulo do Zavrida").arg(path));
    // The library stays loaded: the loader object going away does not unload it.
    module->install(this);
    return true;
}

void Host::closeDrawing()
{
    drawing_.reset();
}

Desenho* Host::openAnotherDrawing(std::unique_ptr<Desenho> drawing)
{
    if (drawing_)
        background_.push_back(std::move(drawing_));
    return openDrawing(std::move(drawing));
}

// Looks for the pointer among the open drawings and swaps it with the active one. Null gives
// false, because only non-null drawings are ever put into background_. After closeDrawing there is
// nothing to swap back, so the list just gets shorter.
bool Host::activateDrawing(Desenho* drawing)
{
    if (drawing && drawing == drawing_.get())
        return true;
    for (auto it = background_.begin(); it != background_.end(); ++it) {
        if (it->get() != drawing)
            continue;
        // Ownership is moved out before the erase, which would otherwise destroy the drawing. The
        // erase in turn comes before push_back, which could invalidate the iterator.
        std::unique_ptr<Desenho> chosen = std::move(*it);
        background_.erase(it);
        if (drawing_)
            background_.push_back(std::move(drawing_));
        drawing_ = std::move(chosen);
        return true;
    }
    return false;
}

// Lists what is left in each queue, grouped by kind and not in the order queued. Dialog steps are
// functions with nothing to print, so each adds the same fixed line.
QStringList Host::unusedAnswers() const
{
    QStringList out;
    for (bool b : yesNo_)
        out << QStringLiteral("askYesNo: %1").arg(b ? "yes" : "no");
    for (int b : yesNoCancel_)
        out << QStringLiteral("askYesNoCancel: %1").arg(b);
    for (int z : zones_)
        out << QStringLiteral("askUtmZone: %1").arg(z);
    for (const QString& f : openFiles_)
        out << QStringLiteral("getOpenFileName: %1").arg(f);
    for (const QString& f : saveFiles_)
        out << QStringLiteral("getSaveFileName: %1").arg(f);
    for (size_t i = 0; i < dialogSteps_.size(); ++i)
        out << QStringLiteral("execDialog step");
    return out + driver_->unusedAnswers();
}

// Destroyed dialogs are skipped, but one that was merely hidden or closed without deletion is
// still returned.
QVector<QDialog*> Host::shownDialogs() const
{
    QVector<QDialog*> out;
    for (const QPointer<QDialog>& d : shown_)
        if (d)
            out << d.data();
    return out;
}

bool Host::runCommand(const QString& name)
{
    for (const Command& c : commands_) {
        for (const QString& n : c.names) {
            if (n.compare(name, Qt::CaseInsensitive) == 0) {
                ZavriHandler handler = c.handler;  // the command may register more while running
                if (handler)
                    handler();
                // A match counts as run even if its handler is empty; false means only that the
                // name is unknown.
                return true;
            }
        }
    }
    return false;
}

QStringList Host::iconNames() const
{
    QStringList out;
    for (const auto& icon : icons_)
        out << icon.first;
    return out;
}

// Covers registered icons only. A name from ownIconNames gives false here although renderIcon can
// draw it.
bool Host::hasIcon(const QString& name) const
{
    return iconNames().contains(name);
}

QStringList Host::ownIconNames()
{
    return {QStringLiteral("geotiff"), QStringLiteral("importshp"), QStringLiteral("onlinelayer"),
            QStringLiteral("perimeterimage"), QStringLiteral("infoblock")};
}

QColor Host::iconColor() const
{
    const QVariant dark = qApp ? qApp->property("zavridaEscuro") : QVariant();
    // The dark grey is used only when the property is set and false. An unset property, or no
    // application object, counts as the dark theme and gives the light colour.
    return dark.isValid() && !dark.toBool() ? QColor(0x37, 0x47, 0x4f) : QColor(0xe3, 0xe8, 0xec);
}

// A registered painter takes precedence over the host's own icon of that name. An empty painter
// counts as none, so it yields the framed initial for an own name and a null image for any other.
QImage Host::renderIcon(const QString& name, const QColor& color, int size) const
{
    const ZavriIconPainter* painter = nullptr;
    for (const auto& icon : icons_)
        if (icon.first == name)
            painter = &icon.second;
    const bool own = ownIconNames().contains(name);
    if ((!painter || !*painter) && !own)
        return {};
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it must be cleared before painting.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Painters work on a 40 by 40 grid whatever the output size: at size 20 the factor is 0.5, and
    // a point at (40, 40) lands on pixel (20, 20).
    p.scale(size / 40.0, size / 40.0);
    if (painter && *painter) {
        (*painter)(p, color);
    } else {
        // The host's own icons: a framed initial is enough to tell them apart here.
        p.setPen(QPen(color, 2));
        p.drawRoundedRect(QRectF(4, 4, 32, 32), 5, 5);
        QFont f = p.font();
        f.setPixelSize(20);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(4, 4, 32, 32), Qt::AlignCenter, name.left(1).toUpper());
    }
    return image;
}

}  // namespace Standin
