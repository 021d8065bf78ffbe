#pragma once
// A file's size as the catalogue writes it: units of 1024 named KB, MB, GB and TB, one decimal, in the
// user's locale ("10,5 MB" for 11010048 bytes in Polish, "10.5 MB" in English); a file of a few bytes
// reads "0,1 KB", not nothing. The gauge, the library and the failure texts all say sizes this way.

#include <QString>
#include <QtGlobal>

QString SizeText(qint64 Bytes);
