/*
 * Defines the class data of KeepingOutput and ties it to VelIComSidlOutputStream.
 */
#include "ScramblingRoad.h"

VelImplementClass(KeepingOutput, 1, VelIComSidlOutputStream::MetaObject(), "Velnull", "Tests",
                  sizeof(KeepingOutput))
VelAddBOARow(VelIComSidlOutputStream, KeepingOutput);
