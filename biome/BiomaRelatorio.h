#pragma once
// The biome report: one plain record that every format is made from, the rows
// of its result table, the map figure, and the three writers (image, PDF,
// Word).
//
// The record and the figure touch no host, file or state. The writers replace
// the target only once the whole file is written (a temporary file beside it,
// then a rename), so a failed export leaves the previous report as it was; a
// target that cannot be opened — a folder, a file held by a viewer — is a
// failure, never a success that offers a stale file.
#include "BiomaImovel.h"

#include <QFont>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

class QWidget;
struct Estado;

namespace Bioma {

// The input of every report; owns copies of everything it holds.
struct Relatorio {
    QString imovel;      // identification block "imovel"; may be empty
    QString matricula;   // "matricula"
    QString municipio;   // "municipioComarca"
    QString estado;      // "estado"
    QString data;        // dd/MM/yyyy
    Anel perimetro;      // drawing metres of zone fuso
    QVector<Feicao> biomas;  // drawing metres
    QVector<Feicao> lei;     // drawing metres; empty unless resultado.temLei
    Resultado resultado;
    QString fonte;       // textoFonte of the readings
    int fuso = 0;        // 0: no zone, left out of the footers
};

// The record as the reports show it: every text of the drawing and of the map on one
// line (line breaks and tabs as spaces, other control characters dropped). Pure.
Relatorio paraExibir(const Relatorio& relatorio);

// What the PDF and the Word report say of a damaged map after the result table, one
// sentence per map whose result leaves damaged parts out (Resultado::danoBiomas, danoLei).
QStringList avisosDeDano(const Resultado& resultado);

// The result table: header, one row per biome, the area without biome when there is
// one, the total. Three cells per row. Pure; cannot fail.
QList<QStringList> linhasQuadro(const Relatorio& relatorio);

// Where the figure of a W × H image puts things, in pixels (y down). Pure; any record
// and size are safe, the map rectangle may then be empty or negative.
struct LayoutFigura {
    double s = 1;            // W / 1600
    QRectF mapa;             // the map frame
    double alturaLegenda = 0;
    QRectF janela;           // the ground window (metres) that fits the map, y up
    double k = 0;            // pixels per metre; 0 when the map has no room
    double escala = 0;       // scale bar length in metres; 0 without a bar
    double escalaPx = 0;     // its length in pixels
    QString rotuloEscala;    // "500 m", "2,0 km", "20 km"; empty without a bar
    int fonteTitulo = 0, fonteTexto = 0, fonteNorte = 0, fonteRodape = 0;  // pixel sizes

    // A drawing point in image pixels.
    QPointF pixel(const QPointF& p) const;
};
LayoutFigura layoutFigura(const Relatorio& relatorio, int largura, int altura);

// The report's map figure at exactly that size. Pure; cannot fail.
QImage figura(const Relatorio& relatorio, int largura, int altura);

// The writers. Each returns true once the whole file is at the path; on failure the
// path is untouched and the error text (when not null) says why, in lower case, for
// the caller's "Não foi possível exportar: ".
bool exportarPng(const QString& caminho, const Relatorio& relatorio, QString* erro);
bool exportarPdf(const QString& caminho, const Relatorio& relatorio, QString* erro);
bool exportarDocx(const QString& caminho, const Relatorio& relatorio, QString* erro);

// The "Exportar ▾" menu of the biome window: asks for the file of the kind (0 PDF,
// 1 Word, 2 image), fills the record from the state and the drawing's identification
// block, writes it and tells the user. `desenhoAtivo` says whether the state's drawing
// may still be read; when not, the report has no property data.
void exportarRelatorio(const Estado& estado, QWidget* janela, int tipo, bool desenhoAtivo);

}  // namespace Bioma
