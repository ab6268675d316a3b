# JACOsub script
#TIMERES 100

0:00:01.00 0:00:03.00 VL Hello\nthere~you{comment}
0:00:04.00 0:00:05.50 D \C2Red \F1font text \\ backslash \{brace\}
#C a comment line
0:00:00.10 0:00:00.90 VL First
