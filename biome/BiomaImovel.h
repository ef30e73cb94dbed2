#pragma once
// The biome engine: reading the IBGE biome map (and the map of the Atlantic
// Forest law's application area) near one property, measuring the property's
// share of each biome, and the texts shown beside the result.
//
// Free functions over plain values: no widget, no host, no state between
// calls; failures come back in the returned record, nothing is thrown.
//
// Two coordinate spaces meet here. The reader works in degrees on SIRGAS 2000
// (x longitude, y latitude); the intersection works in drawing metres of the
// drawing's UTM zone, after the caller converted the features with
// `converter`. A ring is an ordered list of points without a repeated closing
// point; outer rings and holes are not told apart: a list of rings describes
// one region by the odd-even rule.
#include <QByteArray>
#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

namespace Bioma {

using Anel = QVector<QPointF>;
using Aneis = QVector<Anel>;

// One record of the map.
struct Feicao {
    // The record's value in the name column, decoded and trimmed; "Bioma %1" with the
    // record number (from 1) when the table has no usable column; empty only for a blank
    // value (a record whose value the table cannot give is left out as damaged).
    QString nome;
    // The record's parts that reach the interest rectangle, clipped to it, in part
    // order; each has at least three points and no repeated closing point.
    Aneis aneis;
};

// The result of reading one map. Succeeded when mensagemErro is empty; feicoes may
// then still be empty (nothing near the rectangle).
struct Leitura {
    QVector<Feicao> feicoes;  // one per record that kept a ring, in file order
    QString campo;            // the table column used for the names, as written there
    QString arquivo;          // file name read; for an archive "archive › entry.shp"
    int ano = 0;              // data year: last year in the names, else the table's, else 0
    int registrosLidos = 0;   // shapefile records walked
    // Parts dropped as damaged for a point that is not finite or not in degrees (a corrupt
    // map); the reading still succeeds with the rest.
    int partesDanificadas = 0;
    // Records left out as damaged: cut short, with an index table out of order, without
    // their row in a table that reads, and those the walk lost where the file breaks off or
    // its records stop following each other (counted from the table when it says how many
    // there were, else as one). The reading still succeeds with the rest.
    int registrosDanificados = 0;
    QString mensagemErro;     // lower-case text for the caller to put after its own prefix
};

// Reads a ".zip" holding the map or a loose ".shp" with its ".dbf" beside it, keeping
// only what reaches `retangulo` (degrees). A part with a point that is not finite or lies
// outside longitude and latitude is dropped and counted in partesDanificadas; a damaged
// record is dropped and counted in registrosDanificados, so a feature's name is never
// empty for a value the table cannot give. Only the ".shp" and its ".dbf" of an archive
// are decoded. Reads the file; otherwise pure.
Leitura lerArquivo(const QString& caminho, const QRectF& retangulo);

// The same from bytes held in memory: the ".shp" and the ".dbf" (may be empty).
// Fills every field but `arquivo`. Pure; any bytes are safe to pass.
Leitura lerBytes(const QByteArray& shp, const QByteArray& dbf, const QRectF& retangulo);

// A map file as lerArquivo takes it before the record walk: the ".shp" and ".dbf"
// bytes (an archive's two entries decoded, a loose file and the table beside it
// read), the file text and the year its names hold. A caller that reads the same
// file again near another rectangle keeps this and skips the decoding.
struct Fonte {
    QByteArray shp;
    QByteArray dbf;
    QString arquivo;       // as Leitura::arquivo
    int anoNoNome = 0;     // the year in the file's names; 0 when they hold none
    QString mensagemErro;  // the file did not open or holds no ".shp"; the bytes are then empty
};

// Reads and decodes the map file; failures come back in mensagemErro. Reads the file.
Fonte carregarArquivo(const QString& caminho);

// The reading of a loaded map near the rectangle: lerArquivo(c, r) is
// lerFonte(carregarArquivo(c), r). Pure.
Leitura lerFonte(const Fonte& fonte, const QRectF& retangulo);

// Why a loaded map is not whole, for the caller to put after its own prefix; empty when it
// is: the ".shp" as long as its header says, every record holding its parts and points, the
// ".dbf" with as many records as the ".shp", each of them there, and no record the reader
// counts as damaged. The reader keeps what a cut map still holds; a map about to replace a good
// one must be whole. Pure.
QString mapaIncompleto(const Fonte& fonte);

// The column holding the biome names among the table's columns (names and type
// letters, same order): a character column named for the biome, else one named
// NOME/NM_/NAME, else the first character column; empty without one. Pure.
QString escolherCampo(const QStringList& nomes, const QVector<char>& tipos);

// The ring clipped to the rectangle (Sutherland–Hodgman), not closed; empty when
// fewer than three points remain. Pure.
Anel recortarAnel(const Anel& anel, const QRectF& retangulo);

// The text without combining accents (canonical decomposition, non-spacing marks dropped).
QString semAcento(const QString& texto);

// The last year from 1980 to 2099 written in the text as four digits standing alone;
// 0 when there is none.
int anoNoNome(const QString& texto);

// One result row: a biome's share of the property.
struct Linha {
    QString nome;           // as in the features (the grouping key)
    double hectares = 0;    // inside the perimeter
    double percentual = 0;  // of the property area; 0 when that is 0
    QColor cor;             // corDoBioma(nome)
};

// The biome areas of one property. Default: no rows, every number 0, temLei false.
struct Resultado {
    QVector<Linha> linhas;  // names with at least 1 m² inside, largest area first
    double areaImovel = 0;  // ha, areaDoImovel of the perimeter
    double semBioma = 0;    // ha covered by no row; 0 below 0.0001 ha
    bool temLei = false;    // the law area's features were given
    double leiHa = 0;       // ha of the property inside the law area
    double leiPct = 0;      // of the property area
    // Not empty when an intersection could not be computed: the figures above are then
    // not the property's and must not be shown as if they were.
    QString erro;
    // textoDano of the biome map's and of the law map's reading, set by the caller that read
    // them: not empty when the figures above leave damaged parts of that map out.
    QString danoBiomas;
    QString danoLei;
};

// Replaces every point of every ring by f(point), in place; names and rings stay.
void converter(QVector<Feicao>& feicoes, const std::function<QPointF(const QPointF&)>& f);

// Geometria::area of the ring: the absolute shoelace area, closing edge included; 0 below
// three points.
double areaPoligono(const Anel& anel);

// The ring's bounding box grown by `margem` on every side; an all-zero rectangle for
// an empty ring.
QRectF caixaDeInteresse(const Anel& anel, double margem);

// The display colour of a biome name (accents and case ignored); a stable hue for
// names of no known biome.
QColor corDoBioma(const QString& nome);

// Brazilian number text: dots between thousands, decimal comma, the sign of the
// value itself ("-0,0000" for −0.00001 with 4 decimals).
QString numero(double valor, int casas);

// The source attribution line of the biome reading and, when given, the law reading.
QString textoFonte(const Leitura& biomas, const Leitura* lei);

// What a reading left out as damaged, for the caller's "O arquivo ... está danificado: ":
// "N parte(s) com coordenadas inválidas ignorada(s)" and/or "N registro(s) incompleto(s) ou
// ilegível(is) ignorado(s)", joined by " e "; empty for a whole map.
QString textoDano(const Leitura& leitura);

// The biome text of the identification block: the one name, or "Nome (p%)" joined
// by " / "; followed by " — arquivo do IBGE danificado, partes ignoradas" when danoBiomas
// is set; empty without rows.
QString textoBloco(const Resultado& r);

// Area in m² of the perimeter's part inside the region the rings describe by the
// odd-even rule (overlapping rings cancel where they overlap). 0 for a perimeter of
// fewer than three points or no rings. Should GEOS fail, 0 with *erro (when given) set.
double areaInterseccao(const Anel& perimetro, const Aneis& aneis, QString* erro = nullptr);

// Area in m² of the region the perimeter encloses by the even-odd rule, the region the
// crossing cuts the biomes from (a perimeter that crosses itself counts each lobe once).
// 0 below three points; should GEOS fail, 0 with *erro (when given) set.
double areaDoImovel(const Anel& perimetro, QString* erro = nullptr);

// The property's share of each biome name and, when `lei` is not null (even when it
// points to an empty list), of the law area. A failed intersection is reported in `erro`
// of the result, never as an area of 0; nothing is thrown.
Resultado cruzar(const Anel& perimetro, const QVector<Feicao>& biomas, const QVector<Feicao>* lei);

namespace detail {

// The dBASE table as the reader keeps it; all 0 or empty when the bytes are missing
// or too short.
struct Dbf {
    QStringList nomes;
    QVector<char> tipos;
    QVector<int> tamanhos;
    int tamanhoCabecalho = 0;
    int tamanhoRegistro = 0;
    int ano = 0;  // the header's year byte plus 1900
    int registros = 0;  // the header's number of records
};

// The header adds up: columns, a record length of the deletion flag and the columns, a
// header that holds the descriptors and lies inside the bytes.
bool tabelaCoerente(const Dbf& tabela, qint64 bytes);

// The table header and field descriptors of the ".dbf" bytes. Names are Latin-1, cut
// at the first NUL, control characters dropped, trimmed.
Dbf lerDbf(const QByteArray& dbf);

// Of an archive's entry names, the index of the map's ".shp": the first whose name
// (accents dropped, lower case) holds "bioma" and neither "costeiro" nor "marinho",
// else the first ".shp"; -1 without one.
int escolherShp(const QStringList& entradas);

}  // namespace detail

}  // namespace Bioma
