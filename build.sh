g++ -O2 -std=c++20 -I/work/wt/transform kb.cpp /work/wt/transform/build/bench/filter/core/liblumetrix_core.a -lbenchmark -lyuv -lpthread -o kb
