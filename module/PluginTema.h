#pragma once
// Colours and style sheets of the module's windows for the host's dark and
// light themes. Nothing is cached: each call looks the theme up again, so a
// theme switch in the host shows in the next window built or table filled.
#include <QColor>
#include <QString>

namespace PluginTema {

bool escuro();

QColor fundoSuave(const QColor& cor);
QColor textoForte(const QColor& cor);
// A section header's background under its white bold text: the colour darkened as little as
// needed for the text to read at 4.5:1 or more (WCAG AA for body text), in either theme.
QColor fundoCabecalho(const QColor& cor);

QString nota();
QString alerta();
QString erro();

QString estiloAviso();
QString estiloSecao();
QString estiloTabela();
// The check boxes of a table's rows (over estiloTabela's background). The system draws an
// unchecked box barely apart from the table, in the dark theme above all; here its border stands
// at 3:1 or more against the table (WCAG's contrast for the parts of a control), and a checked
// box is filled, as the host's own check boxes are.
QString estiloMarcasTabela();
QString estiloPainel(const QString& nomeObjeto);
QString estiloComboDesativado();
QString estiloRolagemTransparente();

}  // namespace PluginTema
