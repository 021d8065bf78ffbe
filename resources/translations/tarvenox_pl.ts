<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pl_PL">
<context>
    <name>CommandLine</name>
    <message>
        <location filename="../../platform/desktop/CommandLine.cpp" line="73"/>
        <source>Options of the Qt toolkit, also accepted:
  -platform NAME         the window system plugin (xcb, wayland, offscreen)
  -display DISPLAY       the X display to use
  -style NAME            the widget style
  -reverse               lays the window out from right to left
Arguments after --webEngineArgs go to the web engine of the portal tab.
</source>
        <translation>Przyjmowane są też opcje biblioteki Qt:
  -platform NAZWA        wtyczka systemu okien (xcb, wayland, offscreen)
  -display EKRAN         ekran X, na którym otworzyć okno
  -style NAZWA           styl kontrolek
  -reverse               układ okna od prawej do lewej
Argumenty po --webEngineArgs trafiają do przeglądarki na karcie portalu.
</translation>
    </message>
    <message>
        <location filename="../../platform/desktop/CommandLine.cpp" line="87"/>
        <source>Downloads games from the Velquoria portal.</source>
        <translation>Pobiera gry z portalu Velquoria.</translation>
    </message>
    <message>
        <location filename="../../platform/desktop/CommandLine.cpp" line="99"/>
        <source>Saves the catalogue&apos;s downloads in &lt;folder&gt;; &quot;xdg&quot; is your download folder.</source>
        <translation>Zapisuje pliki z katalogu w &lt;folder&gt;; „xdg” to Twój folder pobranych plików.</translation>
    </message>
    <message>
        <location filename="../../platform/desktop/CommandLine.cpp" line="101"/>
        <source>folder</source>
        <translation>folder</translation>
    </message>
    <message>
        <location filename="../../platform/desktop/CommandLine.cpp" line="113"/>
        <source>Unexpected argument &apos;%1&apos;.</source>
        <translation>Nieoczekiwany argument „%1”.</translation>
    </message>
    <message>
        <location filename="../../platform/desktop/CommandLine.cpp" line="116"/>
        <source>The option --download-dir needs a folder.</source>
        <translation>Opcja --download-dir wymaga folderu.</translation>
    </message>
    <message>
        <location filename="../../platform/desktop/CommandLine.cpp" line="120"/>
        <source>Try &apos;%1 --help&apos;.
</source>
        <translation>Spróbuj „%1 --help”.
</translation>
    </message>
    <message>
        <location filename="../../platform/desktop/CommandLine.cpp" line="178"/>
        <source>The desktop names no download folder.</source>
        <translation>Pulpit nie wskazuje folderu pobranych plików.</translation>
    </message>
    <message>
        <location filename="../../platform/desktop/CommandLine.cpp" line="182"/>
        <source>Cannot create the download folder %1.</source>
        <translation>Nie można utworzyć folderu pobranych plików %1.</translation>
    </message>
    <message>
        <location filename="../../platform/desktop/CommandLine.cpp" line="189"/>
        <source>There is no folder %1.</source>
        <translation>Folder %1 nie istnieje.</translation>
    </message>
    <message>
        <location filename="../../platform/desktop/CommandLine.cpp" line="104"/>
        <source>Keeps the list of downloaded games in &lt;file&gt; instead of your data folder.</source>
        <translation>Przechowuje listę pobranych gier w &lt;plik&gt; zamiast w folderze danych.</translation>
    </message>
    <message>
        <location filename="../../platform/desktop/CommandLine.cpp" line="106"/>
        <source>file</source>
        <translation>plik</translation>
    </message>
    <message>
        <location filename="../../platform/desktop/CommandLine.cpp" line="106"/>
        <source>Downloads the catalogue&apos;s files at most &lt;rate&gt; bytes a second (500k, 2M: k, m and g count 1024, 1024² and 1024³ bytes); 0 is no limit.</source>
        <translation>Pobiera pliki z katalogu z szybkością najwyżej &lt;szybkość&gt; bajtów na sekundę (500k, 2M: k, m i g to 1024, 1024² i 1024³ bajtów); 0 to brak ograniczenia.</translation>
    </message>
    <message>
        <location filename="../../platform/desktop/CommandLine.cpp" line="109"/>
        <source>rate</source>
        <translation>szybkość</translation>
    </message>
    <message>
        <location filename="../../platform/desktop/CommandLine.cpp" line="132"/>
        <source>The rate &apos;%1&apos; given to --limit-rate is too large.</source>
        <translation>Szybkość „%1” podana w --limit-rate jest za duża.</translation>
    </message>
    <message>
        <location filename="../../platform/desktop/CommandLine.cpp" line="135"/>
        <source>The option --limit-rate takes bytes a second, such as 500k or 2M, not &apos;%1&apos;.</source>
        <translation>Opcja --limit-rate przyjmuje liczbę bajtów na sekundę, np. 500k lub 2M, a nie „%1”.</translation>
    </message>
    <message>
        <location filename="../../platform/desktop/CommandLine.cpp" line="123"/>
        <source>The option --library needs a file.</source>
        <translation>Opcja --library wymaga pliku.</translation>
    </message>
</context>
<context>
    <name>DesktopNotification</name>
    <message>
        <location filename="../../platform/desktop/DesktopNotification.cpp" line="137"/>
        <source>Open</source>
        <translation>Otwórz</translation>
    </message>
    <message>
        <location filename="../../platform/desktop/DesktopNotification.cpp" line="139"/>
        <source>Show in folder</source>
        <translation>Pokaż w folderze</translation>
    </message>
</context>
<context>
    <name>Display</name>
    <message>
        <location filename="../../platform/desktop/Display.cpp"/>
        <source>DISPLAY is not set</source>
        <translation>zmienna DISPLAY nie jest ustawiona</translation>
    </message>
    <message>
        <location filename="../../platform/desktop/Display.cpp"/>
        <source>no X server answers at %1</source>
        <translation>serwer X nie odpowiada pod %1</translation>
    </message>
    <message>
        <location filename="../../platform/desktop/Display.cpp"/>
        <source>XDG_RUNTIME_DIR is not set for Wayland</source>
        <translation>zmienna XDG_RUNTIME_DIR potrzebna dla Waylanda nie jest ustawiona</translation>
    </message>
    <message>
        <location filename="../../platform/desktop/Display.cpp"/>
        <source>no Wayland compositor answers at %1</source>
        <translation>kompozytor Waylanda nie odpowiada pod %1</translation>
    </message>
    <message>
        <location filename="../../platform/desktop/Display.cpp"/>
        <source>tarvenox: no display to show the window on (%1).
</source>
        <translation>tarvenox: brak ekranu, na którym można pokazać okno (%1).
</translation>
    </message>
</context>
<context>
    <name>SleepInhibitor</name>
    <message>
        <location filename="../../platform/desktop/SleepInhibitor.cpp" line="136"/>
        <source>Downloading a game</source>
        <translation>Pobieranie gry</translation>
    </message>
</context>
<context>
    <name>TFailureWords</name>
    <message>
        <location filename="../../app/FailureText.cpp" line="22"/>
        <source>no space left on the disk</source>
        <translation>brak miejsca na dysku</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="24"/>
        <source>your share of the disk is used up</source>
        <translation>wyczerpano przydział miejsca na dysku</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="27"/>
        <source>permission denied</source>
        <translation>brak uprawnień</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="29"/>
        <source>the disk can only be read</source>
        <translation>dysk jest tylko do odczytu</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="31"/>
        <source>the folder does not exist</source>
        <translation>folder nie istnieje</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="33"/>
        <source>a part of the path is not a folder</source>
        <translation>część ścieżki nie jest folderem</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="35"/>
        <source>the name is too long</source>
        <translation>nazwa jest za długa</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="37"/>
        <source>it is a folder</source>
        <translation>jest folderem</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="39"/>
        <source>the disk failed to read or write</source>
        <translation>błąd odczytu lub zapisu dysku</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="41"/>
        <source>it lies on another disk</source>
        <translation>leży na innym dysku</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="44"/>
        <source>too many files are open</source>
        <translation>otwarto zbyt wiele plików</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="46"/>
        <source>nothing reads from it</source>
        <translation>nikt z niego nie czyta</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="48"/>
        <source>what read from it has gone</source>
        <translation>odbiorca danych zakończył pracę</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="51"/>
        <source>it is busy</source>
        <translation>jest zajęty</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="53"/>
        <source>too many links on the way</source>
        <translation>zbyt wiele dowiązań po drodze</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="55"/>
        <source>the file is too large for the disk</source>
        <translation>plik jest za duży dla dysku</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="57"/>
        <source>not enough memory</source>
        <translation>brak pamięci</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="59"/>
        <source>it exists already</source>
        <translation>już istnieje</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="61"/>
        <source>the system gave no reason</source>
        <translation>system nie podał przyczyny</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="63"/>
        <source>system error %1</source>
        <translation>błąd systemu nr %1</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="71"/>
        <source>a request it did not understand</source>
        <translation>niezrozumiałe żądanie</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="73"/>
        <source>a login is needed</source>
        <translation>wymagane logowanie</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="75"/>
        <source>access denied</source>
        <translation>odmowa dostępu</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="77"/>
        <source>no such file</source>
        <translation>nie ma takiego pliku</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="79"/>
        <source>the proxy server needs a login</source>
        <translation>serwer pośredniczący wymaga logowania</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="81"/>
        <source>the request took too long</source>
        <translation>żądanie trwało zbyt długo</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="83"/>
        <source>the file has been removed</source>
        <translation>plik usunięto</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="85"/>
        <source>no such part of the file</source>
        <translation>nie ma takiej części pliku</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="87"/>
        <source>too many requests</source>
        <translation>zbyt wiele żądań</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="89"/>
        <source>an error inside the server</source>
        <translation>wewnętrzny błąd serwera</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="92"/>
        <source>the server behind it did not answer properly</source>
        <translation>serwer docelowy nie odpowiedział poprawnie</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="94"/>
        <source>the service is not available for now</source>
        <translation>usługa jest chwilowo niedostępna</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="97"/>
        <source>a redirect that was not followed</source>
        <translation>przekierowanie, za którym nie podążono</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="106"/>
        <source>%1 is a folder, not a regular file</source>
        <translation>%1 jest folderem, a nie zwykłym plikiem</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="108"/>
        <source>%1 is a pipe, not a regular file</source>
        <translation>%1 jest potokiem, a nie zwykłym plikiem</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="110"/>
        <source>%1 is a socket, not a regular file</source>
        <translation>%1 jest gniazdem, a nie zwykłym plikiem</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="112"/>
        <source>%1 is a device, not a regular file</source>
        <translation>%1 jest urządzeniem, a nie zwykłym plikiem</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="116"/>
        <source>%1 is not a regular file</source>
        <translation>%1 nie jest zwykłym plikiem</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="122"/>
        <source>%1 is a link to a pipe</source>
        <translation>%1 jest dowiązaniem do potoku</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="124"/>
        <source>%1 is a link to a socket</source>
        <translation>%1 jest dowiązaniem do gniazda</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="130"/>
        <source>%1 is a link to a device</source>
        <translation>%1 jest dowiązaniem do urządzenia</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="136"/>
        <source>the server answered with code %1</source>
        <translation>serwer odpowiedział kodem %1</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="137"/>
        <source>the server answered with code %1 (%2)</source>
        <translation>serwer odpowiedział kodem %1 (%2)</translation>
    </message>
    <message numerus="yes">
        <location filename="../../app/FailureText.cpp" line="147"/>
        <source>%Ln byte(s)</source>
        <translation>
            <numerusform>%Ln bajt</numerusform>
            <numerusform>%Ln bajty</numerusform>
            <numerusform>%Ln bajtów</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="151"/>
        <source>1 byte</source>
        <translation>1 bajt</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="169"/>
        <source>no reason given</source>
        <translation>nie podano przyczyny</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="173"/>
        <source>the name the program gives itself to servers holds a line break</source>
        <translation>nazwa, którą program przedstawia się serwerom, zawiera znak końca wiersza</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="175"/>
        <source>the login name holds a line break</source>
        <translation>nazwa użytkownika zawiera znak końca wiersza</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="177"/>
        <source>the address of the referring page holds a line break</source>
        <translation>adres strony odsyłającej zawiera znak końca wiersza</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="179"/>
        <source>the list of file types to take holds a line break</source>
        <translation>lista przyjmowanych typów plików zawiera znak końca wiersza</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="181"/>
        <source>the address names no server</source>
        <translation>adres nie wskazuje serwera</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="183"/>
        <source>the server %1 cannot be found</source>
        <translation>nie można odnaleźć serwera %1</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="185"/>
        <source>the server %1 takes no connection</source>
        <translation>serwer %1 nie przyjmuje połączenia</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="188"/>
        <source>the proxy server cannot be found</source>
        <translation>nie można odnaleźć serwera pośredniczącego</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="189"/>
        <source>the proxy server %1 cannot be found</source>
        <translation>nie można odnaleźć serwera pośredniczącego %1</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="192"/>
        <source>the proxy server takes no connection</source>
        <translation>serwer pośredniczący nie przyjmuje połączenia</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="193"/>
        <source>the proxy server %1 takes no connection</source>
        <translation>serwer pośredniczący %1 nie przyjmuje połączenia</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="196"/>
        <source>the proxy server did not answer in time</source>
        <translation>serwer pośredniczący nie odpowiedział w wyznaczonym czasie</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="197"/>
        <source>the proxy server %1 did not answer in time</source>
        <translation>serwer pośredniczący %1 nie odpowiedział w wyznaczonym czasie</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="199"/>
        <source>the proxy server opened no way through to %1</source>
        <translation>serwer pośredniczący nie zestawił połączenia z %1</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="201"/>
        <source>the server %1 did not answer in time</source>
        <translation>serwer %1 nie odpowiedział w wyznaczonym czasie</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="203"/>
        <source>the server %1 sent an answer that cannot be read</source>
        <translation>serwer %1 przysłał nieczytelną odpowiedź</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="205"/>
        <source>the server sent a heading line longer than %1</source>
        <translation>serwer przysłał wiersz nagłówka dłuższy niż %1</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="208"/>
        <source>the connection with the server %1 was cut</source>
        <translation>zerwano połączenie z serwerem %1</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="210"/>
        <source>the server %1 shows a certificate that has expired or is not valid yet</source>
        <translation>certyfikat serwera %1 wygasł lub nie jest jeszcze ważny</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="213"/>
        <source>the server %1 shows a certificate made out for another name</source>
        <translation>certyfikat serwera %1 wystawiono na inną nazwę</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="215"/>
        <source>the server %1 shows a certificate from an issuer nobody vouches for</source>
        <translation>certyfikat serwera %1 pochodzi od nieznanego wystawcy</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="218"/>
        <source>no safe connection with the server %1 could be made</source>
        <translation>nie można nawiązać bezpiecznego połączenia z serwerem %1</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="221"/>
        <source>the server sent a safe connection on to an unsafe address, and that was refused</source>
        <translation>odrzucono przekierowanie bezpiecznego połączenia na niezabezpieczony adres</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="223"/>
        <source>the server sent a safe connection on to the unsafe address %1, and that was refused</source>
        <translation>odrzucono przekierowanie bezpiecznego połączenia na niezabezpieczony adres %1</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="227"/>
        <source>the server&apos;s answer says nothing of how it went</source>
        <translation>odpowiedź serwera nie zawiera kodu stanu</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="231"/>
        <source>the server did not say how large the file is</source>
        <translation>serwer nie podał rozmiaru pliku</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="233"/>
        <source>the server gave a size of the file that cannot be read (“%1”)</source>
        <translation>serwer podał nieczytelny rozmiar pliku („%1”)</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="235"/>
        <source>received %1 of %2</source>
        <translation>odebrano %1 z %2</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="237"/>
        <source>received %1, and the server did not say how large the file is</source>
        <translation>odebrano %1, a serwer nie podał rozmiaru pliku</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="240"/>
        <source>the server sent nothing</source>
        <translation>serwer nic nie przysłał</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="242"/>
        <source>the server sent a piece of the file (“%1”) when all of it was asked for</source>
        <translation>serwer przysłał część pliku („%1”), choć poproszono o cały plik</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="245"/>
        <source>the server sent several pieces of the file at once instead of what was missing</source>
        <translation>serwer przysłał naraz kilka części pliku zamiast brakującej reszty</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="248"/>
        <source>the server sent a piece of the file whose place cannot be read (“%1”)</source>
        <translation>serwer przysłał część pliku o nieczytelnym położeniu („%1”)</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="251"/>
        <source>the server sent what was missing from %1 instead of from %2; the next download starts from the beginning</source>
        <translation>serwer przysłał brakującą resztę od %1 zamiast od %2; następne pobieranie zacznie od początku</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="255"/>
        <source>the file on the server now has %1 instead of %2; the next download starts from the beginning</source>
        <translation>plik na serwerze ma teraz %1 zamiast %2; następne pobieranie zacznie od początku</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="259"/>
        <source>the piece of the file the server sent (“%1”) disagrees with its size; the next download starts from the beginning</source>
        <translation>część pliku przysłana przez serwer („%1”) nie zgadza się ze swoim rozmiarem; następne pobieranie zacznie od początku</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="262"/>
        <source>the checksum of the downloaded file (%1) is not the expected one (%2); the next download starts from the beginning</source>
        <translation>suma kontrolna pobranego pliku (%1) różni się od oczekiwanej (%2); następne pobieranie zacznie od początku</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="265"/>
        <source>the checksum of the downloaded file (%1) is not the one the server gives (%2); the next download starts from the beginning</source>
        <translation>suma kontrolna pobranego pliku (%1) różni się od podanej przez serwer (%2); następne pobieranie zacznie od początku</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="269"/>
        <source>the expected checksum of the file (“%1”) cannot be read</source>
        <translation>nie można odczytać oczekiwanej sumy kontrolnej pliku („%1”)</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="263"/>
        <source>no name was given for the file</source>
        <translation>nie podano nazwy pliku</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="265"/>
        <source>the name given for the file holds a zero byte</source>
        <translation>nazwa pliku zawiera bajt zerowy</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="267"/>
        <source>%1 is a folder</source>
        <translation>%1 jest folderem</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="273"/>
        <source>%1 is a disk itself</source>
        <translation>%1 jest urządzeniem dyskowym</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="275"/>
        <source>%1 changed while it was being opened</source>
        <translation>%1 zmienił się podczas otwierania</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="277"/>
        <source>%1 has a second name elsewhere (a hard link)</source>
        <translation>%1 ma też drugą nazwę (dowiązanie twarde)</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="279"/>
        <source>another download is writing %1</source>
        <translation>%1 zapisuje już inne pobieranie</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="281"/>
        <source>cannot make %1: %2</source>
        <translation>nie można utworzyć %1: %2</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="284"/>
        <source>cannot save %1: %2</source>
        <translation>nie można zapisać %1: %2</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="286"/>
        <source>cannot put the file in place of %1: %2</source>
        <translation>nie można zastąpić %1: %2</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="297"/>
        <source>not enough room: %1 needed, %2 free</source>
        <translation>za mało miejsca: potrzeba %1, wolne %2</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="289"/>
        <source>the program failed: %1</source>
        <translation>błąd programu: %1</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="293"/>
        <source>an unknown error</source>
        <translation>nieznany błąd</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="301"/>
        <source>Part of the file was kept; the next press of “Pobierz!” resumes the download.</source>
        <translation>Część pliku zachowano; następne naciśnięcie „Pobierz!” wznowi pobieranie.</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="304"/>
        <source>Part of the file was kept (%1); the next press of “Pobierz!” resumes the download.</source>
        <translation>Część pliku zachowano (%1); następne naciśnięcie „Pobierz!” wznowi pobieranie.</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="307"/>
        <source>Part of the file was kept (%1 of %2); the next press of “Pobierz!” resumes the download.</source>
        <translation>Część pliku zachowano (%1 z %2); następne naciśnięcie „Pobierz!” wznowi pobieranie.</translation>
    </message>
    <message>
        <location filename="../../app/FailureText.cpp" line="316"/>
        <source>Reason: %1</source>
        <translation>Przyczyna: %1</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <location filename="../../app/Unit1.cpp" line="270"/>
        <source>Retrying (%1/%2) in %3 s…</source>
        <translation>Ponawiam (%1/%2) za %3 s…</translation>
    </message>
    <message>
        <location filename="../../app/Unit1.cpp" line="81"/>
        <source>%1 received</source>
        <translation>odebrano %1</translation>
    </message>
    <message>
        <location filename="../../app/Unit1.cpp" line="82"/>
        <source>%1 of %2</source>
        <translation>%1 z %2</translation>
    </message>
    <message>
        <location filename="../../app/Unit1.cpp" line="86"/>
        <source>, %1/s</source>
        <translation>, %1/s</translation>
    </message>
    <message>
        <location filename="../../app/Unit1.cpp" line="89"/>
        <source>, %1:%2 left</source>
        <translation>, zostało %1:%2</translation>
    </message>
    <message>
        <location filename="../../app/Unit1.cpp" line="114"/>
        <source>Cancel download</source>
        <translation>Anuluj pobieranie</translation>
    </message>
    <message>
        <location filename="../../app/Unit1.cpp" line="119"/>
        <source>Download progress</source>
        <translation>Postęp pobierania</translation>
    </message>
    <message>
        <location filename="../../app/Unit1.cpp" line="120"/>
        <source>Status bar</source>
        <translation>Pasek stanu</translation>
    </message>
    <message>
        <location filename="../../app/Unit1.cpp" line="121"/>
        <source>File catalogue</source>
        <translation>Katalog plików</translation>
    </message>
    <message>
        <location filename="../../app/Unit1.cpp" line="226"/>
        <location filename="../../app/Unit1.cpp" line="241"/>
        <source>Reason: %1</source>
        <translation>Przyczyna: %1</translation>
    </message>
    <message>
        <location filename="../../app/Unit1.cpp"/>
        <source>Downloads games from the Velquoria portal.</source>
        <translation>Pobiera gry z portalu Velquoria.</translation>
    </message>
</context>
<context>
    <name>TLibraryFault</name>
    <message>
        <location filename="../../library/LibraryFault.cpp" line="13"/>
        <source>The library %1 is damaged and could not be moved aside.</source>
        <translation>Biblioteka %1 jest uszkodzona i nie dało się jej odłożyć na bok.</translation>
    </message>
    <message>
        <location filename="../../library/LibraryFault.cpp" line="14"/>
        <source>The library was damaged; it is kept as %1 and a new one has been begun.</source>
        <translation>Biblioteka była uszkodzona; zachowano ją jako %1 i założono nową.</translation>
    </message>
    <message>
        <location filename="../../library/LibraryFault.cpp" line="18"/>
        <source>The library %1 is in use by another program.</source>
        <translation>Biblioteka %1 jest używana przez inny program.</translation>
    </message>
    <message>
        <location filename="../../library/LibraryFault.cpp" line="21"/>
        <source>The library %1 cannot be written.</source>
        <translation>Nie można zapisywać w bibliotece %1.</translation>
    </message>
    <message>
        <location filename="../../library/LibraryFault.cpp" line="24"/>
        <source>The disk holding the library %1 is full; the last change was not saved.</source>
        <translation>Dysk z biblioteką %1 jest pełny; ostatniej zmiany nie zapisano.</translation>
    </message>
    <message>
        <location filename="../../library/LibraryFault.cpp" line="27"/>
        <source>The library %1 comes from a newer version of the program; it is shown but not changed.</source>
        <translation>Biblioteka %1 pochodzi z nowszej wersji programu; jest pokazywana, ale nie jest zmieniana.</translation>
    </message>
    <message>
        <location filename="../../library/LibraryFault.cpp" line="31"/>
        <source>The library %1 cannot be used.</source>
        <translation>Nie można użyć biblioteki %1.</translation>
    </message>
    <message>
        <location filename="../../library/LibraryFault.cpp" line="35"/>
        <source>(%1)</source>
        <translation>(%1)</translation>
    </message>
</context>
<context>
    <name>TLibraryModel</name>
    <message>
        <location filename="../../library/LibraryModel.cpp" line="123"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <location filename="../../library/LibraryModel.cpp" line="125"/>
        <source>Missing</source>
        <translation>Brak pliku</translation>
    </message>
    <message>
        <location filename="../../library/LibraryModel.cpp" line="127"/>
        <source>Changed</source>
        <translation>Zmieniony</translation>
    </message>
    <message>
        <location filename="../../library/LibraryModel.cpp" line="129"/>
        <source>Damaged</source>
        <translation>Uszkodzony</translation>
    </message>
    <message>
        <location filename="../../library/LibraryModel.cpp" line="131"/>
        <source>Checking… %1 %</source>
        <translation>Sprawdzanie… %1 %</translation>
    </message>
    <message>
        <location filename="../../library/LibraryModel.cpp" line="138"/>
        <source>%1, %2, downloaded %3, %4</source>
        <translation>%1, %2, pobrano %3, %4</translation>
    </message>
    <message>
        <location filename="../../library/LibraryModel.cpp" line="202"/>
        <source>Name</source>
        <translation>Nazwa</translation>
    </message>
    <message>
        <location filename="../../library/LibraryModel.cpp" line="204"/>
        <source>Size</source>
        <translation>Rozmiar</translation>
    </message>
    <message>
        <location filename="../../library/LibraryModel.cpp" line="206"/>
        <source>Downloaded</source>
        <translation>Pobrano</translation>
    </message>
    <message>
        <location filename="../../library/LibraryModel.cpp" line="208"/>
        <source>State</source>
        <translation>Stan</translation>
    </message>
</context>
<context>
    <name>TLibraryTab</name>
    <message>
        <location filename="../../app/LibraryTab.cpp" line="22"/>
        <source>Delete file</source>
        <translation>Usuń plik</translation>
    </message>
    <message>
        <location filename="../../app/LibraryTab.cpp" line="44"/>
        <source>&amp;Open</source>
        <translation>&amp;Otwórz</translation>
    </message>
    <message>
        <location filename="../../app/LibraryTab.cpp" line="45"/>
        <source>Show in &amp;folder</source>
        <translation>Pokaż w &amp;folderze</translation>
    </message>
    <message>
        <location filename="../../app/LibraryTab.cpp" line="46"/>
        <location filename="../../app/LibraryTab.cpp" line="222"/>
        <source>&amp;Check</source>
        <translation>&amp;Sprawdź</translation>
    </message>
    <message>
        <location filename="../../app/LibraryTab.cpp" line="47"/>
        <source>Download &amp;again</source>
        <translation>Pobierz &amp;ponownie</translation>
    </message>
    <message>
        <location filename="../../app/LibraryTab.cpp" line="48"/>
        <source>&amp;Remove from list</source>
        <translation>&amp;Usuń z listy</translation>
    </message>
    <message>
        <location filename="../../app/LibraryTab.cpp" line="49"/>
        <source>&amp;Delete file</source>
        <translation>Usuń p&amp;lik</translation>
    </message>
    <message>
        <location filename="../../app/LibraryTab.cpp" line="56"/>
        <source>Library of games</source>
        <translation>Biblioteka gier</translation>
    </message>
    <message>
        <location filename="../../app/LibraryTab.cpp" line="222"/>
        <source>Stop &amp;check</source>
        <translation>Przerwij &amp;sprawdzanie</translation>
    </message>
    <message>
        <location filename="../../app/LibraryTab.cpp" line="278"/>
        <source>Move %1 to the trash? Its entry leaves the list too.</source>
        <translation>Przenieść %1 do kosza? Jego pozycja zniknie też z listy.</translation>
    </message>
    <message>
        <location filename="../../app/LibraryTab.cpp" line="283"/>
        <source>Cannot delete %1: %2</source>
        <translation>Nie można usunąć %1: %2</translation>
    </message>
</context>
<context>
    <name>TWebView</name>
    <message>
        <location filename="../../platform/media/WebView.cpp" line="158"/>
        <source>cancelled</source>
        <translation>anulowano</translation>
    </message>
</context>
<context>
    <name>QCommandLineParser</name>
    <message>
        <source>Displays help on commandline options.</source>
        <translation>Wyświetla pomoc o opcjach wiersza poleceń.</translation>
    </message>
    <message>
        <source>Displays help including Qt specific options.</source>
        <translation>Wyświetla pomoc wraz z opcjami biblioteki Qt.</translation>
    </message>
</context>
<context>
    <name>QWebEnginePage</name>
    <message>
        <source>Open link in this window</source>
        <translation>Otwórz link w tym oknie</translation>
    </message>
    <message>
        <source>Open link in new background tab</source>
        <translation>Otwórz link w nowej karcie w tle</translation>
    </message>
    <message>
        <source>Reload and Bypass Cache</source>
        <translation>Odśwież z pominięciem pamięci podręcznej</translation>
    </message>
    <message>
        <source>Unselect</source>
        <translation>Odznacz</translation>
    </message>
    <message>
        <source>Close Page</source>
        <translation>Zamknij stronę</translation>
    </message>
    <message>
        <source>Toggle Mute</source>
        <translation>Wycisz / przywróć dźwięk</translation>
    </message>
    <message>
        <source>Toggle Play/Pause</source>
        <translation>Odtwórz / wstrzymaj</translation>
    </message>
    <message>
        <source>&amp;Bold</source>
        <translation>&amp;Pogrubienie</translation>
    </message>
    <message>
        <source>&amp;Italic</source>
        <translation>&amp;Kursywa</translation>
    </message>
    <message>
        <source>&amp;Underline</source>
        <translation>P&amp;odkreślenie</translation>
    </message>
    <message>
        <source>&amp;Strikethrough</source>
        <translation>P&amp;rzekreślenie</translation>
    </message>
    <message>
        <source>Align &amp;Left</source>
        <translation>Wyrównaj do &amp;lewej</translation>
    </message>
    <message>
        <source>Align &amp;Center</source>
        <translation>&amp;Wyśrodkuj</translation>
    </message>
    <message>
        <source>Align &amp;Right</source>
        <translation>Wyrównaj do p&amp;rawej</translation>
    </message>
    <message>
        <source>Align &amp;Justified</source>
        <translation>&amp;Justuj</translation>
    </message>
    <message>
        <source>&amp;Indent</source>
        <translation>Zwiększ &amp;wcięcie</translation>
    </message>
    <message>
        <source>&amp;Outdent</source>
        <translation>Zmniejsz wci&amp;ęcie</translation>
    </message>
    <message>
        <source>Insert &amp;Unordered List</source>
        <translation>Wstaw listę &amp;punktowaną</translation>
    </message>
    <message>
        <source>Insert &amp;Ordered List</source>
        <translation>Wstaw listę &amp;numerowaną</translation>
    </message>
    <message>
        <source>Are you sure you want to leave this page? Changes that you made may not be saved.</source>
        <translation>Czy na pewno opuścić tę stronę? Wprowadzone zmiany mogą nie zostać zachowane.</translation>
    </message>
</context>
<context>
    <name>RenderViewContextMenuQt</name>
    <message>
        <source>Back</source>
        <translation>Wstecz</translation>
    </message>
    <message>
        <source>Forward</source>
        <translation>Dalej</translation>
    </message>
    <message>
        <source>Reload</source>
        <translation>Odśwież</translation>
    </message>
    <message>
        <source>Save page</source>
        <translation>Zapisz stronę</translation>
    </message>
    <message>
        <source>View page source</source>
        <translation>Pokaż źródło strony</translation>
    </message>
    <message>
        <source>Cut</source>
        <translation>Wytnij</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Kopiuj</translation>
    </message>
    <message>
        <source>Paste</source>
        <translation>Wklej</translation>
    </message>
    <message>
        <source>Paste and match style</source>
        <translation>Wklej i dopasuj styl</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Cofnij</translation>
    </message>
    <message>
        <source>Redo</source>
        <translation>Ponów</translation>
    </message>
    <message>
        <source>Select all</source>
        <translation>Zaznacz wszystko</translation>
    </message>
    <message>
        <source>Open link in new tab</source>
        <translation>Otwórz link w nowej karcie</translation>
    </message>
    <message>
        <source>Open link in new window</source>
        <translation>Otwórz link w nowym oknie</translation>
    </message>
    <message>
        <source>Copy link address</source>
        <translation>Kopiuj adres linku</translation>
    </message>
    <message>
        <source>Save link</source>
        <translation>Zapisz link</translation>
    </message>
    <message>
        <source>Copy image</source>
        <translation>Kopiuj obraz</translation>
    </message>
    <message>
        <source>Copy image address</source>
        <translation>Kopiuj adres obrazu</translation>
    </message>
    <message>
        <source>Save image</source>
        <translation>Zapisz obraz</translation>
    </message>
    <message>
        <source>Copy media address</source>
        <translation>Kopiuj adres multimediów</translation>
    </message>
    <message>
        <source>Save media</source>
        <translation>Zapisz multimedia</translation>
    </message>
    <message>
        <source>Show controls</source>
        <translation>Pokaż elementy sterujące</translation>
    </message>
    <message>
        <source>Loop</source>
        <translation>Zapętlaj</translation>
    </message>
    <message>
        <source>Exit full screen</source>
        <translation>Zamknij pełny ekran</translation>
    </message>
    <message>
        <source>Inspect</source>
        <translation>Zbadaj element</translation>
    </message>
</context>
</TS>
