#pragma once
// The window's words for a download that ended without its file: a stop the user asked for reads as a
// stop, a failure as a failure with its reason, each kind in words of its own in the user's language,
// with sizes as the catalogue writes them ("odebrano 1,3 MB z 10,5 MB"). UI thread only.

#include "download/TransferFailure.h"

#include <QString>

// The status bar's words: "Pobieranie przerwane" for a stop, "Pobieranie nie powiodło się!" for any
// other failure (the window's own Polish, as its other status texts).
const char* FailureHeadline(const TTransferFailure& Failure);

// Why the download failed, in the user's language: "odebrano 1,3 MB z 10,5 MB", "serwer odpowiedział
// kodem 404 (nie ma takiego pliku)". Empty for a stop, which has no reason beyond the user's.
QString FailureText(const TTransferFailure& Failure);

// What is kept for the next press of "Pobierz!"; empty when nothing is.
QString KeptText(const TTransferFailure& Failure);

// What follows the headline in the status bar's tooltip, the notification and the alert: the reason
// ("Przyczyna: ...") and what is kept.
QString FailureDetails(const TTransferFailure& Failure);

// The headline and the details in one: "Pobieranie przerwane. Część pliku zachowano (...); następne
// naciśnięcie „Pobierz!” wznowi pobieranie.", "Pobieranie nie powiodło się! Przyczyna: ...".
QString FailureSentence(const TTransferFailure& Failure);

// A size as the catalogue writes it, in the user's locale: "10,5 MB" for 11010048 bytes (powers of
// 1024, one decimal), "512 bajtów" below a kilobyte.
QString ReadableSize(int64_t Bytes);
