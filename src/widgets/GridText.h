#pragma once
// Texts of the grid's own (group box hint, empty view, filter pop-up, insert/delete
// commands), through the localizer: traducao.ini, section [1046], with the Portuguese
// default when the file or the key is missing.
#include <QString>

QString gridText(const char *key, const QString &def = {});
