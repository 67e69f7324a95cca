#lang racket/base
;; Language server.
(require "common.rkt")
