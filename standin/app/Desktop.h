#pragma once
// The desktop stand-in host: the stand-in's host and drawing behind a main
// window a person can work in. The window is the host's own main window, so
// the module's "Verdanti" menu and toolbar land in it as they would in the
// host; questions the module asks get real dialogs, and the pending requests
// of the drawing are answered on the canvas with mouse and keyboard.
#include "standin/Failure.h"
#include "standin/StandinHost.h"

#include <QObject>
#include <QString>
#include <QStringList>

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMainWindow;
class QStringListModel;

namespace StandinApp {

class Canvas;

// Qt's own Brazilian Portuguese texts (file dialogs, standard buttons), as the
// host shows them. False, with the reason, when the catalogue is missing; Qt's
// texts then stay in English.
bool installQtTranslations(QString* error = nullptr);

class Desktop : public QObject {
    Q_OBJECT
public:
    Desktop();
    ~Desktop() override;

    Standin::Host& host() { return host_; }
    QMainWindow* window() const { return host_.window(); }
    Canvas* canvas() const { return canvas_; }

    bool loadModule(const QString& path, QString* error = nullptr);
    // Replace the open drawing without asking; false with the reason.
    bool openDrawing(const QString& path, QString* error = nullptr);
    bool saveDrawing(const QString& path, QString* error = nullptr);
    void newDrawing();
    void closeDrawing();
    QString drawingPath() const { return path_; }
    bool isModified() const { return modified_; }

    void setDark(bool dark);

    // A typed command: the stand-in's own (PL) or one the module registered,
    // letter case ignored. False for an unknown name.
    bool runCommand(const QString& typed);
    QStringList commandNames() const;

    bool writeLog(const QString& path, QString* error = nullptr) const;
    // The active window (the open modal dialog, else the main window) as a PNG;
    // with a window name, the visible top-level window of that object name,
    // such as a module window that stays open beside the drawing.
    bool screenshot(const QString& path, QString* error = nullptr, const QString& windowName = {}) const;
    // Closes the open modal dialogs, innermost first, as Esc would.
    static void closeModals();

    // While a script plays nobody is at the keyboard: a question left without
    // a scripted answer, or a stand-in failure, is reported here instead of
    // waiting for a person. Empty: a person answers.
    void setUnattended(std::function<void(const QString&)> onFailure);
    bool unattended() const { return bool(onFailure_); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QVariant ask(const Standin::Prompt& prompt);
    void reportFailure(const QString& message);
    void onCall(const Standin::Call& call);
    void scheduleRefresh();
    void refresh();
    void refreshLayers();
    void layerEdited(QListWidgetItem* item);
    void layerMenu(const QPoint& at);
    void drawingReplaced();
    void setModified(bool modified);
    void commandEntered();
    void showStatus(const QString& text);

    void buildMenus();
    bool maybeSave();
    void openInteractive();
    bool saveInteractive(bool askPath);
    void editZone();
    void editAreaHints();
    void editIdentificationBlock();
    void addLayer();

    Standin::Host host_;
    Canvas* canvas_ = nullptr;
    QListWidget* layers_ = nullptr;
    QLineEdit* commandLine_ = nullptr;
    QLabel* prompt_ = nullptr;
    QStringListModel* completions_ = nullptr;
    QAction* darkAction_ = nullptr;
    QString path_;
    bool modified_ = false;
    bool refreshPending_ = false;
    std::function<void(const QString&)> onFailure_;
    // What reported failures before this window took over (a suite's own reporter), given back when
    // it goes.
    Standin::FailureReporter previousReporter_;
};

}  // namespace StandinApp
