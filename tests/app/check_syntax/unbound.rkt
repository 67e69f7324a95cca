#lang racket/base
(define (area w h) (* w h))
(area 2 3)
(area width 3)
