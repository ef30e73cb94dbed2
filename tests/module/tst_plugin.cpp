// The built plug-in file as a host meets it: loaded by QPluginLoader, its metadata read, its
// root object cast to the module interface and asked for its values.
#include "module/ZavriHost.h"

#include <QCborMap>
#include <QCborStreamReader>
#include <QCborValue>
#include <QFile>
#include <QJsonObject>
#include <QLibrary>
#include <QPluginLoader>
#include <QPointer>
#include <QtTest>

namespace {

const QString kPluginFile = QStringLiteral(VERDANTI_PLUGIN_FILE);

// Returns the metadata record that the library exports through a C function. The library must
// already be loaded, or the symbol can't resolve. A missing symbol gives an empty array, which
// rawMetadata() then fails on by size. The bytes are copied, so the result does not point into the
// library.
QByteArray metadataBytes(QLibrary& lib)
{
    auto query = reinterpret_cast<QPluginMetaData (*)()>(lib.resolve("qt_plugin_query_metadata_v2"));
    if (!query)
        return {};
    const QPluginMetaData md = query();
    return QByteArray(static_cast<const char*>(md.data), qsizetype(md.size));
}

}  // namespace

class TstPlugin : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void loaderMetadata();
    void rawMetadata();
    void moduleValues();
    void metacast_data();
    void metacast();
    void instanceRule();

private:
    // One loader serves the whole class: initTestCase() loads it and the later slots ask it for
    // metadata and for the root object.
    QPluginLoader loader_{kPluginFile};
};

// Qt Test runs this slot first and skips the others when it fails, so no later slot meets an
// unloaded plug-in.
void TstPlugin::initTestCase()
{
    QVERIFY2(QFile::exists(kPluginFile), qPrintable(kPluginFile));
    QVERIFY2(loader_.load(), qPrintable(loader_.errorString()));
}

void TstPlugin::loaderMetadata()
{
    const QJsonObject md = loader_.metaData();
    QCOMPARE(md.value(QLatin1String("IID")).toString(), QStringLiteral(ZavriModule_iid));
    QVERIFY(md.value(QLatin1String("IID")).toString().endsWith(QLatin1String(".Module/1")));
    QCOMPARE(md.value(QLatin1String("className")).toString(), QStringLiteral("VerdantiModule"));
    const QJsonObject own = md.value(QLatin1String("MetaData")).toObject();
    // The whole object is compared, so an extra key fails as surely as a wrong value.
    QCOMPARE(own, (QJsonObject{{QStringLiteral("nome"), QStringLiteral("Zavrida VERDANTI")},
                               {QStringLiteral("produto"), QStringLiteral("VERDANTI")},
                               {QStringLiteral("versao"), QStringLiteral("2.0")}}));
}

// The bytes behind the loader's reading: header, then an open-ended CBOR map keyed 2, 3, 4.
void TstPlugin::rawMetadata()
{
    QLibrary lib(kPluginFile);
    QVERIFY2(lib.load(), qPrintable(lib.errorString()));
    const QByteArray data = metadataBytes(lib);
    // Four header bytes plus the map's opening and closing bytes make six, so anything longer has
    // some content. The check also guards the fixed indices below.
    QVERIFY(data.size() > 6);

    // The header's first byte is the version of the metadata format; the next two are the Qt
    // version the plug-in was built with.
    QCOMPARE(quint8(data[0]), quint8(1));
    QCOMPARE(quint8(data[1]), quint8(QT_VERSION_MAJOR));
    QCOMPARE(quint8(data[2]), quint8(QT_VERSION_MINOR));
    // The architecture level follows the instruction set this build targets.
    QCOMPARE(quint8(data[3]), QPluginMetaData::archRequirements());
#ifdef QT_NO_DEBUG
    // The top bit marks a debug build, so a release build must leave it clear.
    QCOMPARE(quint8(data[3]) & 0x80, 0);
#endif

    // On ELF the note that carries the data is padded to pointer alignment after the map.
    QByteArray cbor = data.mid(4);
    int padding = 0;
    // The map ends in 0xFF, so a zero at the end can only be padding. The limit is one pointer, 8
    // bytes on a 64-bit build; more zeros than that stay and fail the check of the last byte.
    while (cbor.endsWith('\0') && padding < int(sizeof(void*))) {
        cbor.chop(1);
        ++padding;
    }
    // 0xBF opens a map of unstated length and 0xFF is the break that ends it.
    QCOMPARE(quint8(cbor.front()), quint8(0xBF));
    QCOMPARE(quint8(cbor.back()), quint8(0xFF));

    QCborStreamReader reader(cbor);
    QVERIFY(reader.isMap());
    QVERIFY(!reader.isLengthKnown());
    QVERIFY(reader.enterContainer());
    QList<qint64> keys;
    QCborMap map;
    while (reader.hasNext()) {
        QVERIFY(reader.isInteger());
        const qint64 key = reader.toInteger();
        // The reader has to step off the key before fromCbor() can take the value; fromCbor()
        // itself leaves the reader on the next key.
        reader.next();
        keys << key;
        map.insert(key, QCborValue::fromCbor(reader));
    }
    QVERIFY(reader.leaveContainer());
    QCOMPARE(reader.lastError(), QCborError::NoError);
    // The list is kept beside the map because inserting a key twice would merge the two, while the
    // list would still show both.
    QCOMPARE(keys, (QList<qint64>{2, 3, 4}));
    QCOMPARE(map.value(2).toString(), QStringLiteral(ZavriModule_iid));
    QCOMPARE(map.value(3).toString(), QStringLiteral("VerdantiModule"));
    const QCborMap own = map.value(4).toMap();
    QCOMPARE(own.keys(), (QList<QCborValue>{QStringLiteral("nome"), QStringLiteral("produto"),
                                            QStringLiteral("versao")}));
    QCOMPARE(own.value(QStringLiteral("nome")).toString(), QStringLiteral("Zavrida VERDANTI"));
    QCOMPARE(own.value(QStringLiteral("produto")).toString(), QStringLiteral("VERDANTI"));
    QCOMPARE(own.value(QStringLiteral("versao")).toString(), QStringLiteral("2.0"));

    // Constant data of the library image, not built at run time.
    QFile file(kPluginFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains(data));
}

void TstPlugin::moduleValues()
{
    QObject* root = loader_.instance();
    QVERIFY(root);
    auto* module = qobject_cast<ZavriModule*>(root);
    QVERIFY(module);
    // The second round shows that asking for the values does not change them.
    for (int round = 0; round < 2; ++round) {
        QCOMPARE(module->apiVersion(), 15);
        QCOMPARE(module->name(), QStringLiteral("Zavrida VERDANTI"));
        QCOMPARE(module->version(), QStringLiteral("2.0"));
    }
    // Only agreement between two calls is required here; the text itself is not fixed.
    QCOMPARE(module->product(), module->product());
    QCOMPARE(root->metaObject()->className(), "VerdantiModule");
}

void TstPlugin::metacast_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("answer");  // "null", "object", "interface"
    QTest::newRow("class name") << QByteArray("VerdantiModule") << "object";
    QTest::newRow("interface name") << QByteArray("ZavriModule") << "interface";
    QTest::newRow("interface identifier") << QByteArray(ZavriModule_iid) << "interface";
    QTest::newRow("QObject") << QByteArray("QObject") << "object";
    QTest::newRow("host interface") << QByteArray("ZavriHost") << "null";
    QTest::newRow("other identifier") << QByteArray("br.com.zavrida.Zavrida.Module/2") << "null";
    QTest::newRow("empty") << QByteArray("") << "null";
}

void TstPlugin::metacast()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, answer);
    QObject* root = loader_.instance();
    QVERIFY(root);
    void* got = root->qt_metacast(name.constData());
    if (answer == QLatin1String("null"))
        QCOMPARE(got, nullptr);
    else if (answer == QLatin1String("object"))
        QCOMPARE(got, static_cast<void*>(root));
    else
        QCOMPARE(got, static_cast<void*>(qobject_cast<ZavriModule*>(root)));
    // Without this check the row would also pass if both casts gave the same address.
    if (answer == QLatin1String("interface"))
        QVERIFY(got != static_cast<void*>(root));  // the second base lies past the QObject part
    QCOMPARE(root->qt_metacast(nullptr), nullptr);
}

// One object while it lives; a fresh one once its owner has deleted it.
void TstPlugin::instanceRule()
{
    // A second handle on the same file reaches the same loaded image, so the function resolved
    // here and loader_ must agree on the object.
    QLibrary lib(kPluginFile);
    QVERIFY2(lib.load(), qPrintable(lib.errorString()));
    auto instance = reinterpret_cast<QObject* (*)()>(lib.resolve("qt_plugin_instance"));
    QVERIFY(instance);

    QObject* first = instance();
    QVERIFY(first);
    QCOMPARE(instance(), first);
    QCOMPARE(loader_.instance(), first);

    // The name marks the first object. A new one may be allocated at the same address, so
    // comparing pointers could not tell them apart.
    first->setObjectName(QStringLiteral("deleted by its owner"));
    // QPointer turns null when the QObject part is destroyed, which shows that the delete reached
    // past the interface.
    QPointer<QObject> watch(first);
    // Deleting through the interface part must destroy the whole object.
    delete qobject_cast<ZavriModule*>(first);
    QVERIFY(watch.isNull());

    QObject* second = instance();
    QVERIFY(second);
    QVERIFY(second->objectName().isEmpty());
    auto* module = qobject_cast<ZavriModule*>(second);
    QVERIFY(module);
    QCOMPARE(module->name(), QStringLiteral("Zavrida VERDANTI"));
    QCOMPARE(instance(), second);
    // The loader must follow to the new object and not hold on to the deleted one.
    QCOMPARE(loader_.instance(), second);
}

QTEST_MAIN(TstPlugin)
#include "tst_plugin.moc"
