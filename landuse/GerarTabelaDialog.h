#pragma once
// The Gerar Tabela window: the rules panel on the left, the live land-use
// table with its badges and conference on the right, and the buttons that
// place, export and keep the table. It edits one configuration, recomputes it
// 150 ms after the last edit and stores it in the drawing when it closes.
#include "LandTable.h"
#include "UsageTable.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QColor;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QLineEdit;
class QTableWidget;
class QTimer;
class QVBoxLayout;
class ZavriDesenho;

class GerarTabelaDialog : public QDialog {
    Q_OBJECT
public:
    GerarTabelaDialog(ZavriDesenho* drawing, std::function<UsageTable::Input()> inputFn,
                      std::function<void(const QString&)> statusFn, QWidget* parent = nullptr);
    ~GerarTabelaDialog() override;

    // Area expressions as users type them: "=300+12,45", "1.234,5", "10x20",
    // "100/4". Fails (0, ok false) on anything unreadable or not finite;
    // negative results are returned as they are.
    static double parseArea(const QString& text, bool* ok = nullptr);

    void saveToDrawing();

signals:
    void placementStarted();

private:
    // The window's parts in the order they are built (and tabbed through).
    LandTable::ConfigReading readStoredConfig();
    QWidget* buildBar();
    QScrollArea* buildLeftScroll();
    QWidget* buildRight();
    QHBoxLayout* buildButtons();
    void warnStoredProblem(const LandTable::ConfigReading& stored);
    void buildLeft();
    QStringList layerChoices() const;
    // The rules panel's sections and the rows they are made of, built by buildLeft.
    void buildRlSection();
    void buildAppSection();
    void addAppLine(int k);
    void addAppSplit();
    void buildOthersSection();
    void addOtherRow(int i);
    void addOtherLayer(QWidget* block, QHBoxLayout* line, int i, int j, const QString& layer);
    void addSection(const QString& title, const QColor& colour, bool* flag);
    QWidget* addRow(const QString& caption, const std::function<QWidget*(QWidget*)>& field);
    QHBoxLayout* addLine(int indent);
    QComboBox* makeLayerCombo(QWidget* parent, const QString& current, std::function<void(const QString&)> onChange,
                              const QString& name);
    void rebuildWhenShorter(int before, int after);
    void recalc();
    void fillTable();
    void cellEdited(int row, int column);
    void realAreaEdited();
    void showPerimeterLayer();

    void selectLine(int row);
    void showRemaining();
    void showOverlap(int index);
    void conferenceLink(const QString& link);
    void insertIntoDrawing();
    void copyTable();
    void saveWorkbook();
    void saveImage();
    void saveTemplate();
    void importTemplate();
    void sumWorkbooks();

    ZavriDesenho* drawing;
    std::function<UsageTable::Input()> inputFn;
    std::function<void(const QString&)> statusFn;
    LandTable::Config config;
    LandTable::Result result;
    // An edit changes few of the table's measures: what the last computations
    // prepared is kept for the next one.
    LandTable::Cache cache;
    // The defaults shown in place of a refused stored configuration; empty once
    // the drawing may be written.
    QJsonObject refusedStored;
    QLineEdit* realEdit = nullptr;
    QComboBox* perimeterCombo = nullptr;
    QLabel* drawingLabel = nullptr;
    QLabel* diffBadge = nullptr;
    QLabel* residualBadge = nullptr;
    QLabel* remainingLabel = nullptr;
    QLabel* conferenceLabel = nullptr;
    QScrollArea* conferencePlace = nullptr;  // sized by the label's text: told when it changes
    QVBoxLayout* leftHostLayout = nullptr;  // holds the one current panel
    QWidget* leftPanel = nullptr;
    QVBoxLayout* leftLayout = nullptr;
    QStringList panelChoices;  // every layer combo of the panel being built offers these
    QTableWidget* table = nullptr;
    QTimer* recalcTimer = nullptr;
    bool filling = false;
};
