#include "GerarTabelaDialog.h"

#include "module/PluginTema.h"
#include "module/ZavriHost.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHash>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyleOption>
#include <QStylePainter>
#include <QTableWidget>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// The conference: a plain rich-text, word-wrapped QLabel whose heights are kept per width. Qt
// lays the whole text out for every height it is asked, and the window's layouts ask the same
// few widths again and again; with the hundreds of overlap lines of a large template that was
// most of a refresh. The heights hold for the text and looks they were measured with, and are
// measured again as soon as either changes.
class ConferenceLabel : public QLabel {
public:
    int heightForWidth(int width) const override
    {
        const Looks now{text(), font(), margin(), indent(), contentsMargins()};
        if (!(now == measuredFor)) {
            heights.clear();
            measuredFor = now;
        }
        auto found = heights.find(width);
        if (found == heights.end())
            found = heights.emplace(width, QLabel::heightForWidth(width)).first;
        return found->second;
    }

protected:
    void changeEvent(QEvent* event) override
    {
        // A style sheet changes the padding and the font the text is laid out with.
        if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
            heights.clear();
        QLabel::changeEvent(event);
    }

private:
    struct Looks {
        QString text;
        QFont font;
        int margin = 0;
        int indent = 0;
        QMargins contents;
        bool operator==(const Looks& o) const
        {
            return margin == o.margin && indent == o.indent && contents == o.contents && font == o.font &&
                   text == o.text;
        }
    };
    mutable Looks measuredFor;
    mutable std::map<int, int> heights;
};

// The conference label's place: as tall as its wrapped text, up to `cap`, and scrolling beyond.
// A table of many features can list hundreds of overlaps, and grown to its text the label would
// make the window taller than any screen and push the buttons out of reach. A plain scroll area
// sizes itself by the label's unwrapped hint, which would scroll a text of a few lines too.
class ConferenceScroll : public QScrollArea {
public:
    explicit ConferenceScroll(int cap)
    {
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setStyleSheet(PluginTema::estiloRolagemTransparente());
        setMaximumHeight(cap);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        return widget() ? std::min(widget()->heightForWidth(width), maximumHeight()) : 0;
    }
    QSize sizeHint() const override
    {
        const int width = viewport()->width() > 0 ? viewport()->width() : QScrollArea::sizeHint().width();
        return QSize(QScrollArea::sizeHint().width(), heightForWidth(width));
    }
};

const QString kNone = QStringLiteral("(nenhuma)");

// A layer combo of the window. The wheel belongs to the scroll area until the user has put the
// combo in focus, so scrolling the panel never changes a rule. Its width does not follow the
// drawing's layer names: a name longer than the combo is shown elided and whole in the tooltip,
// so one long layer name cannot widen every combo and push the panel's buttons out of view.
class NoWheelCombo : public QComboBox {
public:
    explicit NoWheelCombo(QWidget* parent = nullptr)
        : QComboBox(parent)
    {
        setFocusPolicy(Qt::StrongFocus);
        // The least width the layouts may give: twelve characters, whatever the names. (The
        // adjust policy is left alone: setting it builds the combo's popup at once.)
        setMinimumContentsLength(12);
    }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::ToolTip) {
            QStyleOptionComboBox option;
            initStyleOption(&option);
            if (shownText(option) != option.currentText) {
                const QString own = toolTip();
                QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(),
                                   own.isEmpty() ? option.currentText : option.currentText + QLatin1Char('\n') + own,
                                   this);
                return true;
            }
        }
        return QComboBox::event(event);
    }

    // QComboBox's own painting, with the current text fitted to its field.
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        painter.setPen(palette().color(QPalette::Text));
        QStyleOptionComboBox option;
        initStyleOption(&option);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        option.currentText = shownText(option);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }

    void wheelEvent(QWheelEvent* event) override
    {
        if (hasFocus())
            QComboBox::wheelEvent(event);
        else
            event->ignore();
    }

private:
    QString shownText(const QStyleOptionComboBox& option) const
    {
        QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
        if (!option.currentIcon.isNull())
            field.setLeft(field.left() + option.iconSize.width() + 4);
        return fontMetrics().elidedText(option.currentText, Qt::ElideRight, field.width() - 2);
    }
};

// The small buttons' looks, one rule per colour, on the rules panel: a sheet
// of its own on each of the hundreds of buttons of a large template was parsed,
// polished and deleted button by button. No widget between the panel and a
// button has a sheet, so these rules win over the window's and the
// application's just as the buttons' own did.
const char* const kSmallButtonColours[] = {"#9e9e9e", "#546e7a", "#c62828"};

QString smallButtonSheet()
{
    QString sheet;
    for (const char* colour : kSmallButtonColours)
        sheet += QStringLiteral("QPushButton[corPequeno=\"%1\"]{background:%1;color:white;border:none;"
                                "border-radius:4px;font:bold 16px 'Arial';padding:0 0 2px 0;}"
                                "QPushButton[corPequeno=\"%1\"]:hover{background:%2;}")
                     .arg(QLatin1String(colour), QColor(QLatin1String(colour)).darker(120).name());
    return sheet;
}

// A button of the rules panel in one of kSmallButtonColours, made in the line
// it goes in, so that placing it does not restyle it again.
QPushButton* smallButton(const QString& text, const char* colour, const QString& toolTip, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setFixedSize(28, 26);
    button->setToolTip(toolTip);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    button->setProperty("corPequeno", QLatin1String(colour));
    return button;
}

// A line of the panel: zero margins, optionally indented to the combos of the labelled rows.
QHBoxLayout* lineLayout(QWidget* line, int indent)
{
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    if (indent > 0)
        layout->addSpacing(indent);
    return layout;
}

void removeEmpty(QStringList& list)
{
    list.removeAll(QString());
}

// One factor of an area expression; a comma makes it Brazilian (dots group thousands).
bool readFactor(QString factor, double& value)
{
    if (factor.isEmpty())
        return false;
    if (factor.contains(QLatin1Char(','))) {
        factor.remove(QLatin1Char('.'));
        factor.replace(QLatin1Char(','), QLatin1Char('.'));
    }
    bool ok = false;
    value = factor.toDouble(&ok);
    return ok && std::isfinite(value);
}

bool readTerm(const QString& term, double& value)
{
    int start = 0;
    QChar op;
    bool first = true;
    for (int i = 0; i <= term.size(); ++i) {
        const bool end = i == term.size();
        const QChar c = end ? QChar() : term.at(i);
        if (!end && c != QLatin1Char('*') && c != QLatin1Char('x') && c != QLatin1Char('/'))
            continue;
        double factor = 0;
        if (!readFactor(term.mid(start, i - start), factor))
            return false;
        if (first)
            value = factor;
        else if (op == QLatin1Char('/')) {
            if (factor == 0)
                return false;
            value /= factor;
        } else
            value *= factor;
        first = false;
        op = c;
        start = i + 1;
    }
    return true;
}

}  // namespace

double GerarTabelaDialog::parseArea(const QString& text, bool* ok)
{
    auto fail = [ok]() {
        if (ok)
            *ok = false;
        return 0.0;
    };
    QString s = text.trimmed();
    if (s.startsWith(QLatin1Char('=')))
        s.remove(0, 1);
    s.remove(QLatin1Char(' '));
    if (s.isEmpty())
        return fail();
    double sum = 0;
    int i = 0;
    while (i < s.size()) {
        double sign = 1;
        if (s.at(i) == QLatin1Char('+') || s.at(i) == QLatin1Char('-')) {
            sign = s.at(i) == QLatin1Char('-') ? -1 : 1;
            ++i;
        }
        int end = i;
        while (end < s.size() && s.at(end) != QLatin1Char('+') && s.at(end) != QLatin1Char('-'))
            ++end;
        if (end == i)
            return fail();
        double value = 0;
        if (!readTerm(s.mid(i, end - i), value))
            return fail();
        sum += sign * value;
        i = end;
    }
    // "inf", "nan" and overflowing products are no area.
    if (!std::isfinite(sum))
        return fail();
    if (ok)
        *ok = true;
    return sum;
}

GerarTabelaDialog::GerarTabelaDialog(ZavriDesenho* drawing_, std::function<UsageTable::Input()> inputFn_,
                                     std::function<void(const QString&)> statusFn_, QWidget* parent)
    : QDialog(parent), drawing(drawing_), inputFn(std::move(inputFn_)), statusFn(std::move(statusFn_))
{
    setObjectName(QStringLiteral("gerarTabelaDialog"));
    setWindowTitle(QStringLiteral("Gerar Tabela"));
    resize(1280, 860);
    setStyleSheet(QStringLiteral("QCheckBox::indicator:checked{image:url(:/ui/check_white.png);}") +
                  PluginTema::estiloComboDesativado());

    const LandTable::ConfigReading stored = readStoredConfig();

    auto* mainLayout = new QVBoxLayout(this);
    mainLayout->addWidget(buildBar(), 0);
    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->addWidget(buildLeftScroll());
    splitter->addWidget(buildRight());
    splitter->setStretchFactor(1, 1);
    mainLayout->addWidget(splitter, 1);

    connect(this, &QDialog::finished, this, &GerarTabelaDialog::saveToDrawing);
    drawing->clearPreview();

    recalcTimer = new QTimer(this);
    recalcTimer->setSingleShot(true);
    recalcTimer->setInterval(150);
    connect(recalcTimer, &QTimer::timeout, this, &GerarTabelaDialog::recalc);

    buildLeft();
    recalc();

    if (stored.refused) {
        // Until the user edits the rules, closing leaves the drawing's own
        // configuration as it is.
        refusedStored = config.toJson();
    }
    warnStoredProblem(stored);
}

// The configuration stored in the drawing, or the defaults; without an area of its own, the
// first area the drawing's hints give.
LandTable::ConfigReading GerarTabelaDialog::readStoredConfig()
{
    LandTable::ConfigReading stored =
        LandTable::readConfig(drawing->jsonData(QStringLiteral("gerarTabela")), config);
    config = stored.config;
    if (!(config.realHa > 0)) {
        for (const QString& hint : drawing->areaHints()) {
            const int blank = hint.indexOf(QLatin1Char(' '));
            bool ok = false;
            const double value = parseArea(blank < 0 ? hint : hint.left(blank), &ok);
            if (ok && value > 0) {
                config.realHa = value;
                break;
            }
        }
    }
    return stored;
}

// The top bar: the real area, the perimeter layer with the drawing's area, and the badges.
QWidget* GerarTabelaDialog::buildBar()
{
    auto* bar = new QFrame;
    bar->setObjectName(QStringLiteral("gtBar"));
    bar->setStyleSheet(PluginTema::estiloPainel(QStringLiteral("gtBar")));
    auto* barLayout = new QHBoxLayout(bar);
    auto addBarField = [barLayout](const QString& caption, QWidget* widget, QWidget* hint) {
        auto* column = new QVBoxLayout;
        column->addWidget(new QLabel(QStringLiteral("<b>") + caption + QStringLiteral("</b>")));
        column->addWidget(widget);
        if (hint)
            column->addWidget(hint);
        barLayout->addLayout(column);
    };

    realEdit = new QLineEdit;
    realEdit->setObjectName(QStringLiteral("gtReal"));
    realEdit->setFixedWidth(150);
    realEdit->setPlaceholderText(QStringLiteral("opcional"));
    realEdit->setStyleSheet(QStringLiteral("QLineEdit{border:2px solid #1565c0;border-radius:4px;padding:3px 6px;"
                                           "font-weight:bold;font-size:13px;}"));
    realEdit->setToolTip(QStringLiteral("Área do documento (matrícula/SIGEF). Aceita conta: =300+12,45 · Enter "
                                        "confirma. Vazio = usa a área do desenho."));
    realEdit->setText(config.realHa > 0 ? LandTable::fmtHa(config.realHa) : QString());
    connect(realEdit, &QLineEdit::editingFinished, this, &GerarTabelaDialog::realAreaEdited);
    addBarField(QStringLiteral("Área Real (ha):"), realEdit,
                new QLabel(QStringLiteral("<small>da matrícula · aceita =300+12,45</small>")));

    perimeterCombo = new NoWheelCombo;
    perimeterCombo->setObjectName(QStringLiteral("gtPerimeter"));
    showPerimeterLayer();
    perimeterCombo->setMinimumWidth(150);
    connect(perimeterCombo, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        config.perimeterLayer = text;
        recalcTimer->start();
    });
    drawingLabel = new QLabel;
    drawingLabel->setObjectName(QStringLiteral("gtDrawing"));
    addBarField(QStringLiteral("Área do desenho (ha):"), perimeterCombo, drawingLabel);

    diffBadge = new QLabel;
    addBarField(QStringLiteral("Diferença desenho × Real:"), diffBadge, nullptr);
    residualBadge = new QLabel;
    residualBadge->setObjectName(QStringLiteral("gtResidual"));
    addBarField(QStringLiteral("Resíduo (Real − classificado):"), residualBadge, nullptr);
    remainingLabel = new QLabel;
    remainingLabel->setObjectName(QStringLiteral("gtRemaining"));
    remainingLabel->setTextFormat(Qt::RichText);
    connect(remainingLabel, &QLabel::linkActivated, this, [this](const QString&) { showRemaining(); });
    addBarField(QStringLiteral("Área Restante (no desenho):"), remainingLabel, nullptr);
    barLayout->addStretch();
    return bar;
}

// The scrolled place of the rules panel, which buildLeft fills.
QScrollArea* GerarTabelaDialog::buildLeftScroll()
{
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(PluginTema::estiloRolagemTransparente());
    scroll->setMinimumWidth(430);
    scroll->setMaximumWidth(520);
    auto* host = new QWidget;
    leftHostLayout = new QVBoxLayout(host);
    leftHostLayout->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(host);
    return scroll;
}

// The table, the conference under it and the row of buttons.
QWidget* GerarTabelaDialog::buildRight()
{
    auto* right = new QWidget;
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    table = new QTableWidget(0, 3);
    table->setObjectName(QStringLiteral("gtTable"));
    table->setHorizontalHeaderLabels({QStringLiteral("Descrição"), QStringLiteral("Área (ha)"), QStringLiteral("%")});
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section{background:#757575;color:white;font-weight:bold;padding:6px;"
                       "border:none;border-right:1px solid #8a8a8a;}"));
    table->setStyleSheet(PluginTema::estiloTabela());
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    table->setToolTip(QStringLiteral("Clique numa linha: seleciona os polígonos no desenho. Duplo clique na área: "
                                     "corrige à mão (fica ✎ informado; apague o valor pra voltar ao calculado)."));
    rightLayout->addWidget(table, 1);
    connect(table, &QTableWidget::cellClicked, this, [this](int row, int) { selectLine(row); });
    connect(table, &QTableWidget::cellChanged, this, &GerarTabelaDialog::cellEdited);

    conferenceLabel = new ConferenceLabel;
    conferenceLabel->setObjectName(QStringLiteral("gtConference"));
    conferenceLabel->setTextFormat(Qt::RichText);
    conferenceLabel->setWordWrap(true);
    conferenceLabel->setStyleSheet(PluginTema::estiloAviso());
    connect(conferenceLabel, &QLabel::linkActivated, this, &GerarTabelaDialog::conferenceLink);
    conferencePlace = new ConferenceScroll(12 * fontMetrics().lineSpacing());
    conferencePlace->setWidget(conferenceLabel);
    rightLayout->addWidget(conferencePlace, 0);

    rightLayout->addLayout(buildButtons());
    return right;
}

QHBoxLayout* GerarTabelaDialog::buildButtons()
{
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto addRowButton = [buttons](const QString& text, const QString& name, const QString& colour) {
        auto* button = new QPushButton(text);
        button->setObjectName(name);
        button->setAutoDefault(false);
        button->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:white;border:none;border-radius:5px;"
                                             "padding:7px 12px;font-weight:bold;}"
                                             "QPushButton:hover{background:%1;opacity:.9;}")
                                  .arg(colour));
        buttons->addWidget(button);
        return button;
    };
    const QString grey = QStringLiteral("#546e7a");
    const QString green = QStringLiteral("#2e7d32");
    connect(addRowButton(QStringLiteral("💾 Salvar Como"), QStringLiteral("gtSaveAs"), grey), &QPushButton::clicked,
            this, &GerarTabelaDialog::saveTemplate);
    connect(addRowButton(QStringLiteral("📂 Importar"), QStringLiteral("gtImport"), grey), &QPushButton::clicked, this,
            &GerarTabelaDialog::importTemplate);
    connect(addRowButton(QStringLiteral("Σ Somar"), QStringLiteral("gtSum"), grey), &QPushButton::clicked, this,
            &GerarTabelaDialog::sumWorkbooks);
    connect(addRowButton(QStringLiteral("Calcular"), QStringLiteral("gtCalc"), green), &QPushButton::clicked, this,
            &GerarTabelaDialog::recalc);
    connect(addRowButton(QStringLiteral("Copiar"), QStringLiteral("gtCopy"), grey), &QPushButton::clicked, this,
            &GerarTabelaDialog::copyTable);
    connect(addRowButton(QStringLiteral("Excel (.xlsx)"), QStringLiteral("gtXlsx"), green), &QPushButton::clicked,
            this, &GerarTabelaDialog::saveWorkbook);
    connect(addRowButton(QStringLiteral("Imagem PNG"), QStringLiteral("gtPng"), QStringLiteral("#e65100")),
            &QPushButton::clicked, this, &GerarTabelaDialog::saveImage);
    connect(addRowButton(QStringLiteral("Inserir no desenho"), QStringLiteral("gtInsert"), QStringLiteral("#0e639c")),
            &QPushButton::clicked, this, &GerarTabelaDialog::insertIntoDrawing);
    connect(addRowButton(QStringLiteral("Fechar"), QStringLiteral("gtClose"), QStringLiteral("#616161")),
            &QPushButton::clicked, this, &QDialog::accept);
    return buttons;
}

// A stored configuration the table refused or read only in part is told over the open window.
void GerarTabelaDialog::warnStoredProblem(const LandTable::ConfigReading& stored)
{
    if (stored.problem.isEmpty())
        return;
    const QString text = stored.refused ? QStringLiteral("A configuração guardada no desenho ") + stored.problem +
                                              QStringLiteral("; a tabela abre com a configuração padrão.")
                                        : QStringLiteral("A configuração guardada no desenho ") + stored.problem +
                                              QLatin1Char('.');
    // Over the open window, once its event loop runs.
    QTimer::singleShot(0, this, [this, text]() { QMessageBox::warning(this, QStringLiteral("Gerar Tabela"), text); });
}

GerarTabelaDialog::~GerarTabelaDialog() = default;

void GerarTabelaDialog::saveToDrawing()
{
    const QJsonObject json = config.toJson();
    if (!refusedStored.isEmpty() && json == refusedStored)
        return;
    refusedStored = QJsonObject();
    drawing->setJsonData(QStringLiteral("gerarTabela"), json);
}

// The configured layer is shown even when the drawing lacks it, as the panel's
// combos do, so the combo never names a layer other than the one computed. The
// combo's own signal is held back: showing the configuration must not edit it.
void GerarTabelaDialog::showPerimeterLayer()
{
    const QSignalBlocker blocker(perimeterCombo);
    perimeterCombo->clear();
    perimeterCombo->addItems(layerChoices().mid(1));
    const QString configured = config.perimeterLayer == kNone ? QString() : config.perimeterLayer;
    if (configured.isEmpty()) {
        perimeterCombo->setCurrentIndex(-1);
        return;
    }
    if (perimeterCombo->findText(configured, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
        perimeterCombo->addItem(configured);
    perimeterCombo->setCurrentText(configured);
}

void GerarTabelaDialog::realAreaEdited()
{
    const QString text = realEdit->text().trimmed();
    if (text.isEmpty())
        config.realHa = 0;
    else {
        bool ok = false;
        const double value = parseArea(text, &ok);
        if (ok)
            config.realHa = value > 0 ? value : 0;
    }
    realEdit->setText(config.realHa > 0 ? LandTable::fmtHa(config.realHa) : QString());
    recalcTimer->start();
}

// ---------------------------------------------------------------- rules panel

QStringList GerarTabelaDialog::layerChoices() const
{
    return QStringList{kNone} + drawing->layerNames();
}

void GerarTabelaDialog::buildLeft()
{
    // The new panel is built hidden inside the window, every widget made
    // with its parent: a widget made elsewhere and moved in is restyled on
    // the move, and a combo box restyled builds its popup list at once, so
    // a panel moved in whole would build a popup for each of its combos.
    // Shown once when complete, the panel is polished and laid out once.
    // The old one may hold the button whose click got here, so it goes on
    // the next turn, hidden where it is.
    if (leftPanel) {
        leftHostLayout->removeWidget(leftPanel);
        leftPanel->hide();
        leftPanel->deleteLater();
    }
    leftPanel = new QWidget(leftHostLayout->parentWidget());
    leftPanel->hide();
    leftPanel->setStyleSheet(smallButtonSheet());
    leftLayout = new QVBoxLayout(leftPanel);
    panelChoices = layerChoices();

    buildRlSection();
    buildAppSection();
    buildOthersSection();
    leftLayout->addStretch();
    leftHostLayout->addWidget(leftPanel);
    leftPanel->show();
}

// A rule that leaves fewer entries than it found shifts the positions the
// other combos were built with; the panel is rebuilt on the next turn so
// what it shows is what is computed.
void GerarTabelaDialog::rebuildWhenShorter(int before, int after)
{
    if (after < before)
        QTimer::singleShot(0, this, [this]() { buildLeft(); });
}

void GerarTabelaDialog::addSection(const QString& title, const QColor& colour, bool* flag)
{
    auto* header = new QWidget(leftPanel);
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(0, 6, 0, 0);
    auto* label = new QLabel(title, header);
    label->setStyleSheet(QStringLiteral("QLabel{background:%1;color:white;font-weight:bold;padding:5px 8px;"
                                        "border-radius:3px;}")
                             .arg(PluginTema::fundoCabecalho(colour).name()));
    layout->addWidget(label, 1);
    if (flag) {
        auto* box = new QCheckBox(QStringLiteral("Incluir"), header);
        box->setChecked(*flag);
        layout->addWidget(box, 0);
        connect(box, &QCheckBox::toggled, this, [this, flag](bool on) {
            *flag = on;
            recalcTimer->start();
        });
    }
    leftLayout->addWidget(header);
}

// A captioned row; its field is made by `field` inside the row.
QWidget* GerarTabelaDialog::addRow(const QString& caption, const std::function<QWidget*(QWidget*)>& field)
{
    auto* line = new QWidget(leftPanel);
    auto* layout = lineLayout(line, 0);
    auto* label = new QLabel(caption, line);
    label->setFixedWidth(130);
    layout->addWidget(label);
    QWidget* made = field(line);
    layout->addWidget(made, 1);
    leftLayout->addWidget(line);
    return made;
}

QHBoxLayout* GerarTabelaDialog::addLine(int indent)
{
    auto* line = new QWidget(leftPanel);
    QHBoxLayout* layout = lineLayout(line, indent);
    leftLayout->addWidget(line);
    return layout;
}

QComboBox* GerarTabelaDialog::makeLayerCombo(QWidget* parent, const QString& current,
                                             std::function<void(const QString&)> onChange, const QString& name)
{
    auto* combo = new NoWheelCombo(parent);
    combo->addItems(panelChoices);
    if (!name.isEmpty())
        combo->setObjectName(name);
    const int found =
        combo->findText(current.isEmpty() ? kNone : current, Qt::MatchExactly | Qt::MatchCaseSensitive);
    combo->setCurrentIndex(found < 0 ? 0 : found);
    if (combo->currentIndex() == 0 && !current.isEmpty() && current != kNone) {
        combo->addItem(current);
        combo->setCurrentIndex(combo->count() - 1);
    }
    connect(combo, &QComboBox::currentTextChanged, this, [this, onChange](const QString& text) {
        onChange(text == kNone ? QString() : text);
        recalcTimer->start();
    });
    return combo;
}

void GerarTabelaDialog::buildRlSection()
{
    addSection(QStringLiteral("Reserva Legal"), LandTable::sectionColor(QStringLiteral("Reserva Legal")), &config.includeRl);
    addRow(QStringLiteral("RL desenhada"), [this](QWidget* line) {
        return makeLayerCombo(line, config.rlLayer, [this](const QString& v) { config.rlLayer = v; },
                              QStringLiteral("gtRlLayer"));
    });
    addRow(QStringLiteral("Vegetação Nativa"), [this](QWidget* line) {
        return makeLayerCombo(line, config.vnLayer, [this](const QString& v) { config.vnLayer = v; },
                              QStringLiteral("gtVnLayer"));
    });
    addRow(QStringLiteral("% exigido"), [this](QWidget* line) {
        auto* percent = new NoWheelCombo(line);
        percent->setObjectName(QStringLiteral("gtRlPercent"));
        percent->addItem(QStringLiteral("20% (demais regiões)"), 20.0);
        percent->addItem(QStringLiteral("35% (cerrado — Amazônia Legal)"), 35.0);
        percent->addItem(QStringLiteral("80% (floresta — Amazônia Legal)"), 80.0);
        const int percentIndex = percent->findData(config.rlPercent);
        percent->setCurrentIndex(percentIndex < 0 ? 0 : percentIndex);
        connect(percent, &QComboBox::currentIndexChanged, this, [this, percent](int) {
            config.rlPercent = percent->currentData().toDouble();
            recalcTimer->start();
        });
        return percent;
    });
    auto* discount =
        new QCheckBox(QStringLiteral("Descontar APP com Vegetação (quando não há RL desenhada)"), leftPanel);
    discount->setChecked(config.discountAppVeg);
    connect(discount, &QCheckBox::toggled, this, [this](bool on) {
        config.discountAppVeg = on;
        recalcTimer->start();
    });
    leftLayout->addWidget(discount);
    auto* ruleNote = new QLabel(QStringLiteral("<small style='color:%1'>Sem RL desenhada: usa a regra (RL = % da Área "
                                               "Real; o excedente da vegetação vai pra Outras Feições).</small>")
                                    .arg(PluginTema::nota()),
                                leftPanel);
    ruleNote->setWordWrap(true);
    leftLayout->addWidget(ruleNote);
}

void GerarTabelaDialog::buildAppSection()
{
    addSection(QStringLiteral("APP"), LandTable::sectionColor(QStringLiteral("APP")), &config.includeApp);
    addRow(QStringLiteral("APP Total"), [this](QWidget* line) {
        return makeLayerCombo(
            line, config.appLayers.value(0),
            [this](const QString& v) {
                const int before = config.appLayers.size();
                if (config.appLayers.isEmpty())
                    config.appLayers.append(QString());
                config.appLayers[0] = v;
                removeEmpty(config.appLayers);
                rebuildWhenShorter(before, config.appLayers.size());
            },
            QStringLiteral("gtAppLayer"));
    });
    for (int k = 1; k < config.appLayers.size(); ++k)
        addAppLine(k);
    {
        QHBoxLayout* line = addLine(136);
        QPushButton* plus =
            smallButton(QStringLiteral("+"), "#546e7a",
                        QStringLiteral("Somar mais uma camada na APP (ex.: APP de rio + APP de nascente)"),
                        line->parentWidget());
        plus->setObjectName(QStringLiteral("gtAppAddLayer"));
        connect(plus, &QPushButton::clicked, this, [this]() {
            config.appLayers.append(kNone);
            buildLeft();
        });
        line->addWidget(plus);
        line->addWidget(new QLabel(QStringLiteral("<small style='color:%1'>somar outra camada na APP</small>")
                                       .arg(PluginTema::nota()),
                                   line->parentWidget()),
                        1);
    }
    addAppSplit();
}

// A further APP layer k, with its button to take it out again.
void GerarTabelaDialog::addAppLine(int k)
{
    QHBoxLayout* line = addLine(136);
    line->addWidget(makeLayerCombo(
                        line->parentWidget(), config.appLayers.at(k),
                        [this, k](const QString& v) {
                            const int before = config.appLayers.size();
                            if (k < config.appLayers.size())
                                config.appLayers[k] = v;
                            removeEmpty(config.appLayers);
                            rebuildWhenShorter(before, config.appLayers.size());
                        },
                        QString()),
                    1);
    QPushButton* minus = smallButton(QStringLiteral("-"), "#9e9e9e", QStringLiteral("Tirar esta camada da APP"),
                                     line->parentWidget());
    connect(minus, &QPushButton::clicked, this, [this, k]() {
        QTimer::singleShot(0, this, [this, k]() {
            if (k < config.appLayers.size())
                config.appLayers.removeAt(k);
            buildLeft();
            recalc();
        });
    });
    line->addWidget(minus);
}

// APP with and without vegetation: computed from the native vegetation, or read from two layers.
void GerarTabelaDialog::addAppSplit()
{
    auto* autoSplit = new QCheckBox(QStringLiteral("Separar com/sem vegetação pela Vegetação Nativa"), leftPanel);
    autoSplit->setObjectName(QStringLiteral("gtAppAuto"));
    autoSplit->setChecked(config.appAutoSplit);
    leftLayout->addWidget(autoSplit);
    auto singleLayer = [](QStringList& list, const QString& v) {
        list = v.isEmpty() ? QStringList() : QStringList{v};
    };
    auto* withVeg = static_cast<QComboBox*>(addRow(QStringLiteral("APP com Vegetação"), [&](QWidget* line) {
        return makeLayerCombo(
            line, config.appVegLayers.value(0),
            [this, singleLayer](const QString& v) { singleLayer(config.appVegLayers, v); }, QString());
    }));
    auto* withoutVeg = static_cast<QComboBox*>(addRow(QStringLiteral("APP sem Vegetação"), [&](QWidget* line) {
        return makeLayerCombo(
            line, config.appNoVegLayers.value(0),
            [this, singleLayer](const QString& v) { singleLayer(config.appNoVegLayers, v); }, QString());
    }));
    withVeg->setEnabled(!config.appAutoSplit);
    withoutVeg->setEnabled(!config.appAutoSplit);
    if (config.appAutoSplit) {
        withVeg->setToolTip(QStringLiteral("automático (APP ∩ Vegetação Nativa)"));
        withoutVeg->setToolTip(QStringLiteral("automático (APP − Vegetação Nativa)"));
    }
    connect(autoSplit, &QCheckBox::toggled, this, [this, withVeg, withoutVeg](bool on) {
        config.appAutoSplit = on;
        withVeg->setEnabled(!on);
        withoutVeg->setEnabled(!on);
        recalcTimer->start();
    });
}

void GerarTabelaDialog::buildOthersSection()
{
    addSection(QStringLiteral("Outras Feições"), LandTable::sectionColor(QStringLiteral("Outras Feições")), nullptr);
    for (int i = 0; i < config.others.size(); ++i)
        addOtherRow(i);
    {
        QHBoxLayout* line = addLine(0);
        auto* add = new QPushButton(QStringLiteral("+  Adicionar Feição"), line->parentWidget());
        add->setObjectName(QStringLiteral("gtAddFeature"));
        add->setAutoDefault(false);
        connect(add, &QPushButton::clicked, this, [this]() {
            config.others.append(LandTable::OtherRow{QStringLiteral("Nova feição"), {}});
            buildLeft();
            recalc();
        });
        line->addWidget(add);
        auto* reset = new QPushButton(QStringLiteral("↺ Restaurar padrão"), line->parentWidget());
        reset->setObjectName(QStringLiteral("gtResetFeatures"));
        reset->setAutoDefault(false);
        connect(reset, &QPushButton::clicked, this, [this]() {
            config.others = LandTable::Config::defaultOthers();
            buildLeft();
            recalc();
        });
        line->addWidget(reset);
        line->addStretch();
    }
    auto* overlapNote = new QLabel(
        QStringLiteral("<small style='color:%1'>Sobreposições pela geometria real: só o pedaço que encosta é "
                       "descontado. Conta só polígonos fechados de camadas ligadas.</small>")
            .arg(PluginTema::textoForte(QColor(QStringLiteral("#1d7a46"))).name()),
        leftPanel);
    overlapNote->setWordWrap(true);
    leftLayout->addWidget(overlapNote);
}

// The block of feature row i: its name, then one line per layer.
void GerarTabelaDialog::addOtherRow(int i)
{
    auto* block = new QWidget(leftPanel);
    auto* blockLayout = new QVBoxLayout(block);
    blockLayout->setContentsMargins(0, 0, 0, 0);
    blockLayout->setSpacing(2);
    auto* first = new QHBoxLayout;
    blockLayout->addLayout(first);
    auto* name = new QLineEdit(config.others.at(i).name, block);
    name->setObjectName(QStringLiteral("gtOtherName%1").arg(i));
    name->setFixedWidth(140);
    connect(name, &QLineEdit::editingFinished, this, [this, i, name]() {
        const QString text = name->text().trimmed();
        if (i < config.others.size() && !text.isEmpty()) {
            config.others[i].name = text;
            recalcTimer->start();
        }
    });
    first->addWidget(name);
    QStringList layers = config.others.at(i).layers;
    if (layers.isEmpty())
        layers.append(QString());
    for (int j = 0; j < layers.size(); ++j) {
        QHBoxLayout* line = first;
        if (j > 0) {
            line = new QHBoxLayout;
            line->addSpacing(146);
            blockLayout->addLayout(line);
        }
        addOtherLayer(block, line, i, j, layers.at(j));
    }
    leftLayout->addWidget(block);
}

// Layer j of feature row i on its line: the combo, then "+" and "×" on the
// row's first line, or "-" on a further one.
void GerarTabelaDialog::addOtherLayer(QWidget* block, QHBoxLayout* line, int i, int j, const QString& layer)
{
    line->addWidget(makeLayerCombo(
                        block, layer,
                        [this, i, j](const QString& v) {
                            if (i >= config.others.size())
                                return;
                            QStringList& list = config.others[i].layers;
                            const int before = list.size();
                            while (list.size() <= j)
                                list.append(QString());
                            list[j] = v;
                            removeEmpty(list);
                            rebuildWhenShorter(before, list.size());
                        },
                        QString()),
                    1);
    if (j > 0) {
        QPushButton* minus =
            smallButton(QStringLiteral("-"), "#9e9e9e", QStringLiteral("Tirar esta camada da linha"), block);
        connect(minus, &QPushButton::clicked, this, [this, i, j]() {
            QTimer::singleShot(0, this, [this, i, j]() {
                if (i < config.others.size() && j < config.others.at(i).layers.size())
                    config.others[i].layers.removeAt(j);
                buildLeft();
                recalc();
            });
        });
        line->addWidget(minus);
        return;
    }
    QPushButton* plus =
        smallButton(QStringLiteral("+"), "#546e7a", QStringLiteral("Somar mais uma camada nesta linha"), block);
    plus->setObjectName(QStringLiteral("gtOtherAddLayer%1").arg(i));
    connect(plus, &QPushButton::clicked, this, [this, i]() {
        if (i < config.others.size())
            config.others[i].layers.append(kNone);
        buildLeft();
    });
    line->addWidget(plus);
    QPushButton* remove =
        smallButton(QStringLiteral("×"), "#c62828", QStringLiteral("Retirar esta linha da tabela"), block);
    remove->setObjectName(QStringLiteral("gtOtherRemove%1").arg(i));
    connect(remove, &QPushButton::clicked, this, [this, i]() {
        QTimer::singleShot(0, this, [this, i]() {
            if (i >= config.others.size())
                return;
            config.others.removeAt(i);
            buildLeft();
            recalc();
        });
    });
    line->addWidget(remove);
}
