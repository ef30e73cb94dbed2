/*
 * Builds styled widgets for dialogs that buffer geometry, and ends each of their refreshes. The
 * builders return widgets without wiring them; the caller places and connects them. finishRefresh
 * expects the caller to have set the info text and computed the polygons first.
 */
#include "DialogParts.h"

#include "formats/Geometria.h"
#include "module/PluginTema.h"
#include "module/VerdantiInterno.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSettings>

namespace DialogParts {

QLabel* section(const QString& text)
{
    auto* label = new QLabel(text);
    label->setStyleSheet(PluginTema::estiloSecao());
    return label;
}

QString noteStyle()
{
    // Ends in a semicolon so that callers can append further rules, as the bed hint does with its
    // font size.
    return QStringLiteral("color:") + PluginTema::nota() + QLatin1Char(';');
}

QComboBox* layerCombo(const QString& objectName, ZavriDesenho* drawing, const QString& layer)
{
    auto* combo = new QComboBox;
    combo->setObjectName(objectName);
    combo->setEditable(true);
    QStringList names = drawing ? drawing->layerNames() : QStringList();
    // The comparison is case-sensitive, so a layer spelled differently in the drawing is listed
    // beside the given name.
    if (!names.contains(layer))
        names.prepend(layer);
    combo->addItems(names);
    combo->setCurrentText(layer);
    return combo;
}

QCheckBox* clipBox(const QString& objectName, bool havePerimeter, const QString& why, const QString& perimeterLayer,
                   QSettings& store, const QString& settingsKey)
{
    auto* clip = new QCheckBox;
    clip->setObjectName(objectName);
    if (havePerimeter) {
        clip->setText(QStringLiteral("Recortar no Perímetro (%1)").arg(why));
        clip->setChecked(store.value(settingsKey, true).toBool());
    } else {
        clip->setText(QStringLiteral("Recortar no Perímetro (não há polígono fechado na camada %1)").arg(perimeterLayer));
        clip->setChecked(false);
        // Being disabled also tells AppDialog::done not to store the unchecked state as the user's
        // choice.
        clip->setEnabled(false);
    }
    return clip;
}

QLabel* infoLabel(const QString& objectName)
{
    auto* info = new QLabel;
    info->setObjectName(objectName);
    info->setWordWrap(true);
    info->setTextFormat(Qt::RichText);
    info->setStyleSheet(PluginTema::estiloAviso());
    return info;
}

QPushButton* createButton(QDialogButtonBox* buttons, const QString& text, const QString& objectName)
{
    QPushButton* create = buttons->addButton(text, QDialogButtonBox::AcceptRole);
    create->setObjectName(objectName);
    create->setStyleSheet(QStringLiteral("QPushButton{background:#2e7d32;color:white;font-weight:bold;padding:6px "
                                         "14px;border-radius:4px;}QPushButton:disabled{background:#9e9e9e;}"));
    return create;
}

double area(const RoadBuffer::Rings& rings)
{
    double sum = 0;
    for (const RoadBuffer::Ring& r : rings)
        sum += Geometria::area(r);
    return sum;
}

// The steps after the text depend on it or on the polygons: a null button or drawing is skipped,
// and an empty list disables the button but is still handed to the preview.
void finishRefresh(QDialog* dialog, QLabel* info, int damaged, QPushButton* create, ZavriDesenho* drawing,
                   const RoadBuffer::Rings& polygons)
{
    if (damaged > 0)
        info->setText(info->text() + QStringLiteral("<br>") + verdantiAvisoDanificados(damaged));
    if (create)
        create->setEnabled(!polygons.isEmpty());
    if (drawing)
        drawing->showPreview(polygons, QColor(QStringLiteral("#ff9800")), false);
    // Comes last because the appended warning can add lines to the label.
    verdantiAjustarAltura(dialog);
}

}  // namespace DialogParts
