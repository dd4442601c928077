#include "mainwindow/StartBlock.h"

int main(int argc, char** argv)
{
    return FennoxerMain(argc, argv);
}
