#pragma once
// The Brazilian Portuguese number locale: decimal comma, dot between thousands. Every figure a
// user reads is written with it, whatever the system's locale; built on first use.
#include <QLocale>

const QLocale& br();
