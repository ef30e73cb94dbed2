#pragma once
// The module object the host obtains from the plug-in library. It holds nothing: everything
// install() registers belongs to the host afterwards.
#include "ZavriHost.h"

#include <QObject>

class VerdantiModule : public QObject, public ZavriModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZavriModule_iid FILE "VerdantiModule.json")
    Q_INTERFACES(ZavriModule)

public:
    int apiVersion() const override;
    int product() const override;
    QString name() const override;
    QString version() const override;
    void install(ZavriHost* host) override;
};
