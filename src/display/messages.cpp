/*
 * Defines the display language and the fixed texts, each Message pairing a German wording with its
 * English one in that order. The error texts at the end are separate strings for each language
 * instead.
 */
#include "display/messages.h"

namespace display {

std::uint8_t language = 2;

const Message TextLoading{13, {" wird geladen", " :loading"}};
// Capitals matter wherever the fonts draw a text: they have no lower-case glyphs, so such letters
// would come out as spaces.
const Message TextSaveFailed{48, {"HIGHSCORELISTE KONNTE NICHT GESPEICHERT WERDEN", "HIGHSCORE COULD NOT BE SAVED"}};
const Message TextAllSolved{27, {"ALLE AUFGABEN GELOEST ", "YOU HAVE SOLVED EVERYTHING"}};
const Message TextAverageWas{41, {"DIE DURCHSCHNITTSZEIT PRO AUFGABE BETRUG", "THE AVERAGE YOU NEED FOR A TASK WAS"}};
const Message TextSeconds{8, {"SEKUNDEN", "SECONDS"}};
const Message TextReachedRank{23, {"ERREICHTER PLATZ", "YOU HAVE REACHED RANK "}};
const Message TextTypeName{30, {"BITTE NAMEN EINGEBEN", "PLEASE TYPE IN YOUR SYNONYM"}};
const Message TextRankLabel{6, {"PLATZ ", "RANK "}};
const Message TextCredit{52, {"ZIFRON I  EIN RECHENSPIEL  NACHGEBAUT 2026", "ZIFRON I  A NUMBER PUZZLE  REBUILT 2026"}};
const Message TextElapsed{8, {"  ZEIT", "ELAPSED"}};
const Message TextTimeLabel{5, {" ZEIT", "TIME"}};
const Message TextAverageLabel{8, {"MITTLER", "AVERAGE"}};
// One letter to a message, so that ZEIT or TIME can be placed letter by letter.
const Message TextTimeLetter1{1, {"Z", "T"}};
const Message TextTimeLetter2{1, {"E", "I"}};
const Message TextTimeLetter3{1, {"I", "M"}};
const Message TextTimeLetter4{1, {"T", "E"}};
const Message TextFaster{13, {"SCHNELLER ...", "FASTER ..."}};
const Message TextSlower{33, {"LANGSAMER ...", "SLOWER THAN AVERAGE !"}};
const Message TextPressLeft{37, {"LINKE MAUSTASTE DRUECKEN", "PRESS LEFT MOUSE KEY TO START"}};
const Message TextStatus{32, {"ZIFRON I", "ZIFRON I"}};
// The last two letters are the answers, J or N in German, Y or N in English.
const Message TextContinue{11, {"WEITER  JN", "CONTINUE YN"}};
const Message TextOnceAgain{14, {"NOCH EINMAL JN", "ONCE AGAIN YN"}};

// Code page 437 in octal, which no letter after it can lengthen: \231 is Ö, \224 ö, \341 ß.
const std::string_view TextOpenErrorGerman = "Fehler beim \231ffnen von ";
// Ends in a space because a name follows; the size texts open with a colon because they come after
// one.
const std::string_view TextOpenErrorEnglish = "ERROR ! Cannot open ";
const std::string_view TextSizeErrorGerman = ": Gr\224\341e inkorrekt";
const std::string_view TextSizeErrorEnglish = ": size misfits !";

}  // namespace display
