import manage
