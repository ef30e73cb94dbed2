#pragma once
// Registry archives of the national rural environmental registry (CAR), ".ret" and ".car":
// a ZIP whose main JSON document lists the property's features, each a theme name, a GeoJSON
// geometry in longitude and latitude degrees (SIRGAS 2000) and a stated area.
//
// The archive is read entry by entry in archive order and the reading stops at the main
// document, so an archive stuffed with other entries costs one entry at a time. Contents far
// beyond any property (more than 256 MiB declared in all, more than 100,000 features, 1,000
// themes or 500,000 vertices) are refused with a text that names the limit, the declared
// size before anything is decoded; an entry of more than 32 MiB is never decoded, and is
// named when no other entry holds the drawings. Everything here is pure: no host, no widget,
// no file. Coordinates stay in degrees; the import command converts them into the drawing.
#include <QColor>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QVector>

namespace CarArquivo {

using Anel = QVector<QPointF>;  // x longitude, y latitude

struct Feicao {
    QString tipo;  // the theme, trimmed, never empty
    QJsonObject geoJson;  // never empty
    double area = 0;  // as the file states it; 0 when absent
};

struct Arquivo {
    bool ok = false;  // at least one feature read, every position numbers within the degrees
    QString mensagemErro;  // for the user when ok is false
    QString ufArquivo;  // the entry name that gave the UF letters
    QString uf;  // upper case; empty when unknown
    QString nome;
    int codigoMunicipio = 0;
    QList<Feicao> feicoes;  // file order
};

// The geometry of one theme, in degrees. Polygon rings without the closing vertex: outer rings
// clockwise, each with its holes beside it, counter-clockwise (furos[i] for poligonos[i]); a
// hole whose outer ring was dropped is a ring of its own. The cuts that put a polygon's holes
// into its one drawing ring are made by the import, in the drawing's metres: cuts drawn in
// degrees could cross an edge once each vertex is converted on its own.
struct Camada {
    QString tema;
    QVector<Anel> poligonos;
    QVector<Anel> linhas;
    QVector<QPointF> pontos;
    QVector<QVector<Anel>> furos;  // one entry per ring of poligonos, empty for a ring without holes
};

// One summary row per (theme, geometry kind) in order of first appearance.
struct Tema {
    QString tipo;
    int quantidade = 0;
    double area = 0;
    QString geometria;  // "ponto", "linha" or "polígono"
};

struct Estado {
    QString sigla;
    QString nome;
    bool habilitado = false;
};

// The units whose registry files are supported.
extern const QStringList kHabilitados;

// Never throws; failures come back as ok false with mensagemErro.
Arquivo ler(const QByteArray& bytes);
QList<Camada> camadas(const Arquivo& arquivo);
QList<Tema> resumir(const Arquivo& arquivo);
// The features left out of camadas and resumir for a geometry of a kind not read (a
// GeometryCollection, or a type GeoJSON does not name), one line per theme and kind in order of
// first appearance: "OUTRO — 2 feição(ões) GeometryCollection ignorada(s)".
QStringList ignoradas(const Arquivo& arquivo);

bool habilitado(const QString& uf);
// The 27 federative units in the order of their IBGE codes.
const QList<Estado>& estados();
QColor corDoTema(const QString& tema);
// "CAR - " followed by the theme unchanged.
QString nomeCamada(const QString& tema);
// A state or municipality code (digits beyond the first two dropped) to its UF letters; empty
// when the code names no unit.
QString ufDoCodigoIbge(int codigo);

// Internal to the reader, open to its tests.
namespace detail {

// What a polygon ring is within its member polygon: the outer ring, a hole of the outer ring
// before it, or a hole of a member whose outer ring was dropped.
enum Papel { Externo, Furo, Solto };

struct Registro {
    QVector<Anel> aneis;
    double area = 0;  // the feature's stated area for a polygon, 0 otherwise
    QVector<Papel> papeis;  // one per ring of a polygon record, empty otherwise
};

// Kinds numbered as shapefile shape types.
enum Tipo { Nenhum = 0, Ponto = 1, Linha = 3, Poligono = 5 };

Anel anel(const QJsonArray& posicoes);
// Appends the records of one geometry and returns its kind.
int registros(const QJsonObject& geoJson, double area, QList<Registro>& saida);

}  // namespace detail

}  // namespace CarArquivo
